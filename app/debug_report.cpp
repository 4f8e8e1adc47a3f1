#include "app/debug_report.h"

void PrintDebugReport() {}
std::string OsDescription() { return std::string(); }
std::string OsBuildText() { return std::string(); }
