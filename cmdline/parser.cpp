#include "cmdline/parser.h"

int ParseArguments(int, char**) { return 0; }
void ApplyOption(std::string&, std::string&, int&) {}
void WarnUnexpectedValue(const std::string&) {}
bool RequireValue(const std::string&, const std::string&) { return true; }
