#include "platform/file.h"

namespace {

#ifdef _WIN32
// Both slashes separate, and a drive ("C:") ends a directory part too.
constexpr const char* kSeparators = "\\/:";
constexpr const char* kRootOfFileAddress = "";
#else
constexpr const char* kSeparators = "/";
constexpr const char* kRootOfFileAddress = "/";
#endif

}  // namespace

#ifdef _WIN32
const char kPathSeparator = '\\';
#else
const char kPathSeparator = '/';
#endif

std::string PathOfFileAddress(const std::string& rest) {
    std::string value = rest;
    size_t slashes = value.find_first_not_of('/');
    if (slashes == std::string::npos) slashes = value.size();
    if (slashes > 0) value.replace(0, slashes, kRootOfFileAddress);
    return value;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path) {
    std::string name = FileNameOf(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}
