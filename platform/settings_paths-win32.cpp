#include "platform/settings_paths.h"

#include <cstdlib>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string Under(const char* variable, const char* rest) {
    const std::string base = Environment(variable);
    return base.empty() ? std::string() : base + rest;
}

}  // namespace

std::string SystemSettingsPath() {
    const std::string moved = Environment("TARVELSEND_SYSTEM_CONFIG");
    return moved.empty() ? Under("PROGRAMDATA", "\\tarvelsend\\tarvelsend.conf") : moved;
}

std::string UserSettingsPath() { return Under("APPDATA", "\\tarvelsend\\config"); }

// Access to a file is decided by its access control list there, which mode bits do not
// describe.
bool FileModeBits(const std::string&, unsigned&) { return false; }
