#include "platform/file_search.h"

#include <windows.h>

int ListMatchingFiles(const std::string& /*dir*/, const std::string& prefix,
                      const std::string& pattern, std::vector<std::string>& names) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((prefix + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // No match is not a failure of the listing; the caller reports it.
        return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
    }
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    // A listing that breaks off (a share that drops, a denied entry) is a failure, not its end.
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
}
