#include "platform/file_search.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/unique_handle.h"

namespace {
using DirectoryPtr = UniqueHandle<DIR, closedir>;
}  // namespace

int ListMatchingFiles(const std::string& dir, const std::string& prefix,
                      const std::string& pattern, std::vector<std::string>& names) {
    DirectoryPtr d(opendir(dir.c_str()));
    if (!d) return FileErrorFromErrno(errno);
    int readError = 0;
    for (;;) {
        // readdir reports a failure only through errno, which stat below also sets.
        errno = 0;
        dirent* e = readdir(d.get());
        if (!e) {
            readError = errno;
            break;
        }
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
        // An entry that cannot be examined (a dangling link) is skipped like a directory.
        struct stat st;
        if (stat((prefix + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        names.push_back(name);
    }
    return readError != 0 ? FileErrorFromErrno(readError) : 0;
}
