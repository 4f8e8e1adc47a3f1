#pragma once
#include <string>
// kind: 0 sent without errors, 1 error, 2 sent with warnings.
void WriteRunLog(int kind, int level, const std::string& recipients);
