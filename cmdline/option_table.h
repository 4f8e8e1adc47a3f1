#pragma once
#include <string>
#include <vector>

// The command-line vocabulary in stored order; "-UF" and "-USEFILE" stay last.
extern std::vector<std::string> optionNames;
extern int optionCount;

void InitOptionNames();
