#include "platform/errors.h"

#include <cerrno>
#include <cstring>

#include "platform/errors_platform.h"
#include "platform/sec_status.h"

namespace {

thread_local int tLastError = 0;

struct Entry {
    int number;
    const char* text;
};

// For numbers the platform has no text for (those without an errno on POSIX).
const Entry kTexts[] = {
    {ERR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERR_ACCESS_DENIED, "Access is denied."},
    {ERR_NOT_ENOUGH_MEMORY, "Not enough memory is available to process this command."},
    {ERR_OUTOFMEMORY, "Not enough memory is available to complete this operation."},
    {ERR_NO_MORE_FILES, "There are no more files."},
    {ERR_SHARING_VIOLATION, "The file is being used by another process."},
    {ERR_DISK_FULL, "There is not enough space on the disk."},
    {ERR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERR_PIPE_NOT_CONNECTED, "No process is on the other end of the pipe."},
    {ERR_GRACEFUL_DISCONNECT, "The network connection was closed by the server."},
    {ERR_TIMEOUT, "This operation returned because the timeout period expired."},
    {WSAEINTR, "A blocking operation was interrupted."},
    {WSAEACCES, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {WSAEFAULT, "The system detected an invalid pointer address in a socket call."},
    {WSAEINVAL, "An invalid argument was supplied."},
    {WSAEMFILE, "Too many open sockets."},
    {WSAEWOULDBLOCK, "A non-blocking socket operation could not be completed immediately."},
    {WSAEINPROGRESS, "A blocking operation is currently executing."},
    {WSAENOTSOCK, "An operation was attempted on something that is not a socket."},
    {WSAEMSGSIZE, "A message sent on a socket was larger than the internal buffer."},
    {WSAEPROTONOSUPPORT, "The requested protocol is not supported."},
    {WSAEAFNOSUPPORT, "An address incompatible with the requested protocol was used."},
    {WSAEADDRINUSE, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {WSAEADDRNOTAVAIL, "The requested address is not valid in its context."},
    {WSAENETDOWN, "A socket operation encountered a dead network."},
    {WSAENETUNREACH, "A socket operation was attempted to an unreachable network."},
    {WSAENETRESET, "The connection was broken because keep-alive detected a failure."},
    {WSAECONNABORTED, "An established connection was aborted by the software in your host machine."},
    {WSAECONNRESET, "An existing connection was forcibly closed by the remote host."},
    {WSAENOBUFS, "No buffer space is available for a socket operation."},
    {WSAEISCONN, "A connect request was made on an already connected socket."},
    {WSAENOTCONN, "The socket is not connected."},
    {WSAESHUTDOWN, "The socket has already been shut down."},
    {WSAETIMEDOUT, "The connection attempt failed because the connected party did not properly respond after a period of time."},
    {WSAECONNREFUSED, "No connection could be made because the target machine actively refused it."},
    {WSAEHOSTDOWN, "A socket operation failed because the destination host was down."},
    {WSAEHOSTUNREACH, "A socket operation was attempted to an unreachable host."},
    {WSAHOST_NOT_FOUND, "No such host is known."},
    {WSATRY_AGAIN, "A temporary error occurred during host name resolution; try again later."},
    {WSANO_RECOVERY, "A non-recoverable error occurred during a database lookup."},
    {WSANO_DATA, "The requested name is valid, but no data of the requested type was found."},
};

}  // namespace

int GetLastErrorNum() { return tLastError; }
void SetLastErrorNum(int number) { tLastError = number; }

std::string FileErrorLine(const std::string& path, const std::string& reason) {
    return "File: " + path + " - OS error: " + reason;
}

std::string FileErrorLine(const std::string& path, int number) {
    return FileErrorLine(path, SystemErrorText(number));
}

std::string SystemErrorText(int64_t number) {
    if (number == 0) return "Undefined error";
    uint32_t code = static_cast<uint32_t>(number);
    if (((code >> 16) & 0x1FFF) == 9) return SecurityStatusText(code) + "\r\n";
    if (((code >> 16) & 0x1FFF) == 7 && (code & 0x80000000u)) number = code & 0xFFFF;
    // The platform's own words first: they are what users search for.
    const std::string text = PlatformErrorText(number);
    if (!text.empty()) return text + "\r\n";
    for (const Entry& e : kTexts)
        if (e.number == number) return std::string(e.text) + "\r\n";
    return "Unknown error " + std::to_string(number) + ".\r\n";
}
