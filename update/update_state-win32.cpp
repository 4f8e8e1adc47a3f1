#include "update/update_state.h"

#include <windows.h>

#include <string>

#include "platform/local_time.h"
#include "update/update_check.h"

using namespace update_detail;

namespace {

constexpr const char* kUpdateKey = "Software\\Tarvel Software\\Kestrum\\Update";

}  // namespace

bool ReadAutoUpdateSetting() {
    HKEY key = nullptr;
    // Create-or-open, so that the key appears where the process may create it.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUpdateKey, 0, nullptr, 0, KEY_READ, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    char value[599];
    DWORD size = sizeof value;
    const LONG rc = RegQueryValueExA(key, "Auto", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    // A value too long to read is off, as is an empty string.
    return rc == ERROR_SUCCESS && size > 0 && value[0] != '\0';
}

bool ClaimTodaysCheck() {
    const DWORD today = static_cast<DWORD>(StampFor(LocalNow()));
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kUpdateKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUpdateKey, 0, KEY_READ | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD last = 0;
    DWORD size = sizeof last;
    const bool known = RegQueryValueExA(key, "LastCheck", nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(&last), &size) == ERROR_SUCCESS &&
                       size == sizeof last;
    bool due = !known || last != today;
    if (due)
        RegSetValueExA(key, "LastCheck", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&today), sizeof today);
    RegCloseKey(key);
    return due;
}
