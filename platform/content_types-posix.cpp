#include "platform/content_types.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "base/text_util.h"
#include "platform/system.h"

namespace {

// Extension (lower case, no dot) -> type, from one mime.types file; later files win.
void LoadMimeTypes(const std::string& path, std::map<std::string, std::string>& types) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string type, ext;
        if (!(words >> type)) continue;
        while (words >> ext) types[ToLowerAscii(ext)] = type;
    }
}

// The user's file is checked on every call, so an edit made while the process runs
// (tests do this) is seen; the files are parsed again only when it changed.
const std::map<std::string, std::string>& MimeTypes() {
    static std::map<std::string, std::string> types;
    static std::string loadedKey;
    static bool loaded = false;
    const std::string home = HomeDirectory();
    const std::string user = home.empty() ? std::string() : home + "/.mime.types";
    std::string key = user;
    struct stat st;
    if (!user.empty() && stat(user.c_str(), &st) == 0)
        key += StrFormat("|%lld|%lld", static_cast<long long>(st.st_mtim.tv_sec * 1000000000LL +
                                                              st.st_mtim.tv_nsec),
                         static_cast<long long>(st.st_size));
    if (!loaded || key != loadedKey) {
        types.clear();
        LoadMimeTypes("/etc/mime.types", types);
        if (!user.empty()) LoadMimeTypes(user, types);
        loadedKey = key;
        loaded = true;
    }
    return types;
}

}  // namespace

// Content type by extension from /etc/mime.types, then ~/.mime.types.
std::string ContentTypeForExtension(const std::string& extension) {
    const auto& types = MimeTypes();
    auto it = types.find(ToLowerAscii(extension));
    return it == types.end() ? std::string() : it->second;
}
