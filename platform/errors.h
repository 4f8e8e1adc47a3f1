// The program's own error numbering (the Windows numbers its logic was designed on) and
// the texts for them.
#pragma once

#include <cstdint>
#include <string>

// Numbers up to this one are of the file context; socket and resolver numbers lie above.
constexpr int kLastFileErrorNumber = 10000;

// File-context numbers (at or below 10000).
constexpr int ERR_FILE_NOT_FOUND = 2;
constexpr int ERR_PATH_NOT_FOUND = 3;
constexpr int ERR_ACCESS_DENIED = 5;
constexpr int ERR_NOT_ENOUGH_MEMORY = 8;
constexpr int ERR_OUTOFMEMORY = 14;
constexpr int ERR_NO_MORE_FILES = 18;
constexpr int ERR_SHARING_VIOLATION = 32;
constexpr int ERR_DISK_FULL = 112;
constexpr int ERR_CALL_NOT_IMPLEMENTED = 120;
constexpr int ERR_PIPE_NOT_CONNECTED = 233;  // a pipe or FIFO that nobody writes to
constexpr int ERR_GRACEFUL_DISCONNECT = 1226;  // connection closed by the peer
constexpr int ERR_TIMEOUT = 1460;

// Socket-context numbers (above 10000). Windows headers define the same names with the
// same values; whichever comes first stands.
#ifndef WSAEINTR
constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;
#endif

// errno of a file call -> file-context number (at or below 10000).
int FileErrorFromErrno(int err);
// errno of a socket call -> socket-context number (above 10000).
int SocketErrorFromErrno(int err);
// getaddrinfo() return value (and errno for EAI_SYSTEM) -> resolver number.
int ResolverErrorFromEai(int rc, int savedErrno);

// The thread's last error, as GetLastError/WSAGetLastError keep it.
int GetLastErrorNum();
void SetLastErrorNum(int number);

// The line that reports a file the system refused: "File: <path> - OS error: <reason>",
// the reason being SystemErrorText of the number where a number is given.
std::string FileErrorLine(const std::string& path, const std::string& reason);
std::string FileErrorLine(const std::string& path, int number);

// The platform's own text for any number above: on POSIX the C library's text of the
// matching errno (the resolver's for resolver numbers), on Windows the system message;
// our own words only where the platform has none, and for security statuses (facility
// 9). Ends with CR LF as the layout of error lines expects. 0 gives "Undefined error".
std::string SystemErrorText(int64_t number);
