// Wildcard search in one directory.
#pragma once

#include <string>
#include <vector>

// Appends the names of the files (not directories) in dir that match the wildcard
// pattern, in the directory's order; prefix + name reaches each. Returns 0, or the file
// error number of a listing that failed (names found before the failure are kept).
int ListMatchingFiles(const std::string& dir, const std::string& prefix,
                      const std::string& pattern, std::vector<std::string>& names);
