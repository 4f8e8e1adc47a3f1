// Value files (-UF/-USEFILE) and configuration files (-CONFIG/-CFG).
#pragma once
#include <string>
#include <vector>

// Reads a whole file as text. On failure the error is printed, ErrorLevel is set (1 open,
// 2 read, 10 too big) and false is returned.
bool ReadParameterFile(const std::string& path, std::string& text);

// Standard input can be read once in a run (-UF -, -OPENEML -): true for the first to
// ask; after that the error is printed, ErrorLevel set (2) and false returned.
bool TakeStandardInput();
// -UF -: standard input's whole text, as ReadParameterFile reads a file.
bool ReadStandardInput(std::string& text);

// Turns the raw bytes of a parameter file into text: after a UTF-8 mark the text ends at
// its first zero byte; UTF-16 with either mark is read in the order its mark says and
// becomes UTF-8; in 8-bit text without a mark, zero bytes become spaces.
std::string DecodeParameterBytes(const std::string& data);

// The words of a configuration file's text, at most kMaxConfigWords, surrounding quotes
// already removed.
constexpr size_t kMaxConfigWords = 4999;
std::vector<std::string> SplitConfigText(const std::string& text);

// A command and its arguments (-PASSCMD): words apart at blanks; double quotes hold
// blanks within a word and are removed ("" is an empty word). Backslashes are ordinary,
// so Windows paths need no doubling.
std::vector<std::string> SplitCommandWords(const std::string& text);

// How deeply configuration files (and the accounts they apply) may nest.
constexpr int kMaxConfigDepth = 20;

// Reads a configuration file and walks the words before its first "[name]" section as a
// command line of their own; its sections wait for -ACCOUNT.
void LoadConfigFile(const std::string& path);
