// The console help screen.
#pragma once
#include <string>
#include <vector>

void ShowHelp();

// One group of the option table on the help screen: its names (the first one leads) and
// its description lines.
struct HelpGroup {
    std::vector<std::string> names;
    std::vector<std::string> lines;
};

// The printed lines of one group, laid out in the two-column form.
std::vector<std::string> FormatHelpGroup(const HelpGroup& group);
