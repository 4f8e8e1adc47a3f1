// Value files (-UF/-USEFILE) and configuration files (-CONFIG/-CFG).
#pragma once
#include <string>
#include <vector>

// Reads a whole file as text. On failure the error is printed, ErrorLevel is set (1 open,
// 2 read, 10 too big) and false is returned.
bool ReadParameterFile(const std::string& path, std::string& text);

// Turns the raw bytes of a parameter file into text: after a UTF-8 mark the text ends at
// its first zero byte; UTF-16 with either mark is read in the order its mark says and
// becomes UTF-8; in 8-bit text without a mark, zero bytes become spaces.
std::string DecodeParameterBytes(const std::string& data);

// The words of a configuration file's text, at most kMaxConfigWords, surrounding quotes
// already removed.
constexpr size_t kMaxConfigWords = 4999;
std::vector<std::string> SplitConfigText(const std::string& text);

// Reads a configuration file and walks its words as a command line of its own.
void LoadConfigFile(const std::string& path);
