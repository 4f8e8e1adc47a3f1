#include "platform/system.h"

#include <winsock2.h>
#include <windows.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <io.h>

#include "platform/registry-win32.h"

namespace {

// The version the system itself reports, which GetVersionEx hides from programs
// without a compatibility manifest.
bool SystemVersion(OSVERSIONINFOEXW& info) {
    info = {};
    info.dwOSVersionInfoSize = sizeof info;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
    return fn && fn(&info) == 0;
}

}  // namespace

bool StdoutWantsColor() {
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor && *noColor) return false;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void InitLocale() { std::setlocale(LC_ALL, ""); }

bool LocaleIsUtf8() {
    // The program's text is in the ANSI code page, which the manifest makes UTF-8. A
    // console gets it converted to UTF-16 (platform/console_color.h), whatever the
    // console's own code page; a file or a pipe gets the bytes.
    return GetACP() == CP_UTF8;
}

void SleepMs(long long ms) {
    while (ms > 0) {
        const DWORD piece = ms > 0x7FFFFFFFLL ? 0x7FFFFFFFu : static_cast<DWORD>(ms);
        Sleep(piece);
        ms -= piece;
    }
}

std::string CurrentDirectory() {
    char buf[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    if (n == 0 || n >= sizeof buf) return std::string();
    return std::string(buf, n);
}

std::string LocalHostName() {
    char buf[261] = {0};
    DWORD size = 260;
    if (!GetComputerNameExA(ComputerNameDnsHostname, buf, &size)) return std::string();
    buf[260] = 0;
    return buf;
}

std::string OsPrettyName() {
    return RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                        "ProductName");
}

std::string KernelRelease() {
    OSVERSIONINFOEXW info;
    if (!SystemVersion(info)) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu", info.dwMajorVersion, info.dwMinorVersion,
                  info.dwBuildNumber);
    return text;
}

OsVersionInfo CurrentOsVersion() {
    OsVersionInfo v;
    OSVERSIONINFOEXW info;
    if (!SystemVersion(info)) return v;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.buildNumber = info.dwBuildNumber;
    v.productType = info.wProductType;
    v.suiteMask = info.wSuiteMask;
    return v;
}

bool Is64BitMachine() {
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

// Windows keeps other users' processes out of this one already, and writes no core
// dumps of its own accord.
void KeepMemoryPrivate() {}

std::string HomeDirectory() {
    const char* h = std::getenv("USERPROFILE");
    return h && *h ? std::string(h) : std::string();
}

std::string LoginName() {
    wchar_t name[257];
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0) return std::string();
    const int length = static_cast<int>(size) - 1;  // without the terminating zero
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

void DetachConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    FreeConsole();
    // Output captured through pipes would still arrive; the run is meant to be silent.
    if (!std::freopen("NUL", "w", stdout)) return;
    if (!std::freopen("NUL", "w", stderr)) return;
}

bool StartSocketLibrary() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
