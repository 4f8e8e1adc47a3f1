#pragma once
#include <string>

// Walks words 1..count-1; returns 0, or the ErrorLevel that stopped the walk.
int ParseArguments(int count, char** words);
void ApplyOption(std::string& name, std::string& value, int& valueFromFile);
void WarnUnexpectedValue(const std::string& value);
bool RequireValue(const std::string& name, const std::string& value);
