// Thin operating-system layer: console facts, sleeps, host and OS facts, child processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
struct OsVersionInfo {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t buildNumber = 0;
    uint8_t productType = 0;  // 1 = workstation
    uint16_t suiteMask = 0;
};
#endif

bool StdoutWantsColor();          // a terminal, and NO_COLOR unset
bool LocaleIsUtf8();              // console text is taken as UTF-8
void InitLocale();                // setlocale(LC_ALL, "")
void SleepMs(long long ms);
std::string CurrentDirectory();   // empty when it cannot be read
std::string LocalHostName();      // at most 260 bytes; empty on failure
std::string OsPrettyName();       // PRETTY_NAME of /etc/os-release (Windows: the product
                                  // name in the registry), or empty
std::string KernelRelease();      // uname release (Windows: major.minor.build), or empty
#ifdef _WIN32
// The version numbers the system itself reports (the Schannel engine reads them).
OsVersionInfo CurrentOsVersion();
#endif
bool Is64BitMachine();
// While a password is held: no core dumps, and other processes of the same user cannot
// attach to or read the process's memory.
void KeepMemoryPrivate();
std::string HomeDirectory();
// The login name of the user the program runs as (POSIX: of its user id; Windows: the
// account's), or empty when it cannot be told.
std::string LoginName();
#ifndef _WIN32
// Runs a program with arguments, without a shell, and waits for it. Returns its exit
// status, or -1 when it could not be started. (Windows opens pages and boxes through
// the shell and the window manager instead.)
int RunProgram(const std::string& program, const std::vector<std::string>& args);
// True when an executable of that name is on PATH.
bool ProgramOnPath(const std::string& program);
#endif
// Points standard output and standard error at /dev/null (Windows: frees the console
// and writes to NUL).
void DetachConsole();
// Socket-library start-up: Windows Sockets 2.2; nothing to start on POSIX, where broken
// pipes become errors instead of signals.
bool StartSocketLibrary();
