#include "platform/registry-win32.h"

std::string RegistryText(HKEY root, const char* key, const char* name) {
    char value[256];
    DWORD size = sizeof value;
    if (RegGetValueA(root, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::string();
    return value;
}
