#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/errors_platform.h"

namespace {

// Numbers outside the tables keep their context: files 9000+errno, sockets 20000+errno.
constexpr int kFileErrnoBase = 9000;
constexpr int kSocketErrnoBase = 20000;

struct ErrnoNumber {
    int err;
    int number;
};

// Read both ways: errno -> number by the first row with that errno, and a number's text
// is that of the first row with that number, so each number's usual errno comes first.
constexpr ErrnoNumber kFileErrnos[] = {
    {ENOENT, ERR_FILE_NOT_FOUND},
    {ENOTDIR, ERR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERR_PATH_NOT_FOUND},
    {EACCES, ERR_ACCESS_DENIED},
    {EPERM, ERR_ACCESS_DENIED},
    {EISDIR, ERR_ACCESS_DENIED},
    {EROFS, ERR_ACCESS_DENIED},
    {ENOMEM, ERR_NOT_ENOUGH_MEMORY},
    {EBUSY, ERR_SHARING_VIOLATION},
    {ETXTBSY, ERR_SHARING_VIOLATION},
    {ENOSPC, ERR_DISK_FULL},
    {EFBIG, ERR_DISK_FULL},
    {ENOSYS, ERR_CALL_NOT_IMPLEMENTED},
};

constexpr ErrnoNumber kSocketErrnos[] = {
    {EINTR, WSAEINTR},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEINPROGRESS},
    {ENOTSOCK, WSAENOTSOCK},
    {EBADF, WSAENOTSOCK},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// The resolver's own numbers; its other failures are socket numbers.
constexpr ErrnoNumber kResolverEais[] = {
    {EAI_NONAME, WSAHOST_NOT_FOUND},
#ifdef EAI_NODATA
    {EAI_NODATA, WSANO_DATA},
#endif
#ifdef EAI_ADDRFAMILY
    {EAI_ADDRFAMILY, WSANO_DATA},
#endif
    {EAI_AGAIN, WSATRY_AGAIN},
    {EAI_FAIL, WSANO_RECOVERY},
};

template <size_t N>
int NumberOf(const ErrnoNumber (&table)[N], int err, int otherwise) {
    for (const ErrnoNumber& row : table)
        if (row.err == err) return row.number;
    return otherwise;
}

// The errno (or EAI value) behind a number; false when the table has none.
template <size_t N>
bool ErrOf(const ErrnoNumber (&table)[N], int64_t number, int& err) {
    for (const ErrnoNumber& row : table) {
        if (row.number != number) continue;
        err = row.err;
        return true;
    }
    return false;
}

}  // namespace

int FileErrorFromErrno(int err) {
    return err == 0 ? 0 : NumberOf(kFileErrnos, err, kFileErrnoBase + err);
}

int SocketErrorFromErrno(int err) {
    return err == 0 ? 0 : NumberOf(kSocketErrnos, err, kSocketErrnoBase + err);
}

int ResolverErrorFromEai(int rc, int savedErrno) {
    switch (rc) {
        case 0: return 0;
        case EAI_FAMILY: return WSAEAFNOSUPPORT;
        case EAI_SOCKTYPE: return WSAEINVAL;
        case EAI_SERVICE: return WSAEINVAL;
        case EAI_MEMORY: return WSAENOBUFS;
        case EAI_SYSTEM: return savedErrno ? SocketErrorFromErrno(savedErrno) : WSANO_RECOVERY;
        default: return NumberOf(kResolverEais, rc, WSANO_RECOVERY);
    }
}

// What the C library says, as admins search for it.
std::string PlatformErrorText(int64_t number) {
    int err = 0;
    if (number > kFileErrnoBase && number < kFileErrnoBase + 1000)
        return std::strerror(static_cast<int>(number - kFileErrnoBase));
    if (number > kSocketErrnoBase && number < kSocketErrnoBase + 1000)
        return std::strerror(static_cast<int>(number - kSocketErrnoBase));
    if (number <= kLastFileErrorNumber) {
        if (ErrOf(kFileErrnos, number, err)) return std::strerror(err);
    } else if (ErrOf(kSocketErrnos, number, err)) {
        return std::strerror(err);
    } else if (ErrOf(kResolverEais, number, err)) {
        return gai_strerror(err);
    }
    return std::string();
}
