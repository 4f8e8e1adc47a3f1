#include "platform/settings_paths.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/system.h"

namespace {

std::string Text(const char* value) { return value ? std::string(value) : std::string(); }

}  // namespace

std::string SystemSettingsPath() {
    const std::string moved = Text(std::getenv("TARVELSEND_SYSTEM_CONFIG"));
    return moved.empty() ? std::string("/etc/tarvelsend.conf") : moved;
}

std::string UserSettingsPath() {
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    std::string base = Text(std::getenv("XDG_CONFIG_HOME"));
    if (base.empty() || base[0] != '/') {
        const std::string home = HomeDirectory();
        if (home.empty()) return std::string();
        base = home + "/.config";
    }
    return base + "/tarvelsend/config";
}

bool FileModeBits(const std::string& path, unsigned& mode) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    mode = static_cast<unsigned>(st.st_mode) & 07777u;
    return true;
}
