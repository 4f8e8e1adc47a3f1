#pragma once
#include <string>
// The -DEBUG settings report.
void PrintDebugReport();
std::string OsDescription();
std::string OsBuildText();
