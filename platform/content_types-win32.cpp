#include "platform/content_types.h"

#include <windows.h>

// The "Content Type" value of the extension's key under the classes root.
std::string ContentTypeForExtension(const std::string& extension) {
    const std::string key = "." + extension;
    char value[256];
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), "Content Type", RRF_RT_REG_SZ, nullptr,
                     value, &size) != ERROR_SUCCESS)
        return std::string();
    return std::string(value);
}
