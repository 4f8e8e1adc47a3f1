#pragma once
#include <ctime>
#include <string>
// kind: 0 sent without errors, 1 error, 2 sent with warnings.
void WriteRunLog(int kind, int level, const std::string& recipients);

// One line to one file (nothing for an empty path); warns when it cannot.
void AppendLogLine(int kind, int level, const std::string& recipients, const std::string& path,
                   const std::string& time);
// "Wed Jan  3 09:05:01 2024": the fixed 24-character time of a log line.
std::string FormatLogTime(const struct tm& t);
// The line as written, ending with "\n". In the recipients, a backslash, TAB, CR and LF
// are written as \\, \t, \r and \n, so that every line keeps its four fields.
std::string FormatLogLine(int kind, int level, const std::string& recipients,
                          const std::string& time);
