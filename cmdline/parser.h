// The option parser: groups each option with the words that follow it and stores the
// converted values in gSettings.
#pragma once
#include <string>

// Walks words 1..count-1 (word 0 is not looked at); returns 0, or the ErrorLevel that
// stopped the walk.
int ParseArguments(int count, const char* const* words);
// Applies one option with its collected value; empties name and value and clears
// valueFromFile.
void ApplyOption(std::string& name, std::string& value, int& valueFromFile);
// "Warning: Unknown parameter: %s" with the text, warning level 11.
void WarnUnknownParameter(const std::string& text);
// Flags take no value: anything given to one is reported (warning level 11).
void WarnUnexpectedValue(const std::string& value);
// False, with warning level 19, when an option that needs a value got none.
bool RequireValue(const std::string& name, const std::string& value);

// Value cleaning shared with the configuration loader.
std::string RemoveLineBreaks(const std::string& value);
std::string TrimQuotes(const std::string& value);
