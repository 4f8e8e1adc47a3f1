// The command-line vocabulary: a word is an option exactly when it equals one of these
// names, ignoring case.
#pragma once
#include <string>
#include <vector>

// Stored order matters: the first match wins, and "-UF" and "-USEFILE" stay last because
// the walker recognises the value-file marker by its position.
extern std::vector<std::string> optionNames;
extern int optionCount;

void InitOptionNames();

// Index of the entry the word matches (whole word, ignoring case), or -1.
int FindOption(const std::string& word);
// True for the index of "-UF" or "-USEFILE".
bool IsFileMarkerIndex(int index);
