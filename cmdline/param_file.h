// Value files (-UF/-USEFILE) and configuration files (-CONFIG/-CFG).
#pragma once
#include <string>
#include <vector>

// Reads a whole file as text. On failure the error is printed, ErrorLevel is set (1 open,
// 2 read, 10 too big) and false is returned.
bool ReadParameterFile(const std::string& path, std::string& text);

// Turns the raw bytes of a parameter file into text: a UTF-8 mark is dropped, UTF-16
// (either mark, read as little-endian) becomes UTF-8, zero bytes of 8-bit text become
// spaces.
std::string DecodeParameterBytes(const std::string& data);

// The words of a configuration file's text, at most kMaxConfigWords, surrounding quotes
// already removed.
constexpr size_t kMaxConfigWords = 4999;
std::vector<std::string> SplitConfigText(const std::string& text);

// Reads a configuration file and walks its words as a command line of its own.
void LoadConfigFile(const std::string& path);
