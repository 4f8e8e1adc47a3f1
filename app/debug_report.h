// The -DEBUG settings report printed before anything is sent.
#pragma once
#include <string>

void PrintDebugReport();
// The operating system's name and word size, or empty when it cannot be read.
std::string OsDescription();
// The kernel release, or empty.
std::string OsBuildText();

// Descriptions used by the report; empty / "Not set" for values without one.
std::string CharsetDescription(const std::string& charset);
std::string PriorityName(int priority);
std::string AuthMethodName(int method);
