#include "cmdline/option_table.h"

std::vector<std::string> optionNames;
int optionCount = 0;

void InitOptionNames() {}
