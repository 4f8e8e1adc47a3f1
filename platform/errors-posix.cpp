#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/errors_platform.h"

namespace {

// Numbers outside the tables keep their context: files 9000+errno, sockets 20000+errno.
constexpr int kFileErrnoBase = 9000;
constexpr int kSocketErrnoBase = 20000;

}  // namespace

int FileErrorFromErrno(int err) {
    switch (err) {
        case 0: return 0;
        case ENOENT: return ERR_FILE_NOT_FOUND;
        case ENOTDIR: return ERR_PATH_NOT_FOUND;
        case ENAMETOOLONG: return ERR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ERR_ACCESS_DENIED;
        case ENOMEM: return ERR_NOT_ENOUGH_MEMORY;
        case ETXTBSY:
        case EBUSY: return ERR_SHARING_VIOLATION;
        case ENOSPC: return ERR_DISK_FULL;
        case EFBIG: return ERR_DISK_FULL;
        case ENOSYS: return ERR_CALL_NOT_IMPLEMENTED;
        default: return kFileErrnoBase + err;
    }
}

int SocketErrorFromErrno(int err) {
    switch (err) {
        case 0: return 0;
        case EINTR: return WSAEINTR;
        case EACCES:
        case EPERM: return WSAEACCES;
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE:
        case ENFILE: return WSAEMFILE;
        case EAGAIN: return WSAEWOULDBLOCK;
        case EINPROGRESS:
        case EALREADY: return WSAEINPROGRESS;
        case ENOTSOCK:
        case EBADF: return WSAENOTSOCK;
        case EMSGSIZE: return WSAEMSGSIZE;
        case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return WSAENETRESET;
        case ECONNABORTED: return WSAECONNABORTED;
        case EPIPE:
        case ECONNRESET: return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTDOWN: return WSAEHOSTDOWN;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        default: return kSocketErrnoBase + err;
    }
}

int ResolverErrorFromEai(int rc, int savedErrno) {
    switch (rc) {
        case 0: return 0;
        case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
        case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
        case EAI_AGAIN: return WSATRY_AGAIN;
        case EAI_FAIL: return WSANO_RECOVERY;
        case EAI_FAMILY: return WSAEAFNOSUPPORT;
        case EAI_SOCKTYPE: return WSAEINVAL;
        case EAI_SERVICE: return WSAEINVAL;
        case EAI_MEMORY: return WSAENOBUFS;
        case EAI_SYSTEM: return savedErrno ? SocketErrorFromErrno(savedErrno) : WSANO_RECOVERY;
        default: return WSANO_RECOVERY;
    }
}

std::string PlatformErrorText(int64_t number) {
    if (number > kFileErrnoBase && number < kFileErrnoBase + 1000)
        return std::string(std::strerror(static_cast<int>(number - kFileErrnoBase))) + ".";
    if (number > kSocketErrnoBase && number < kSocketErrnoBase + 1000)
        return std::string(std::strerror(static_cast<int>(number - kSocketErrnoBase))) + ".";
    return std::string();
}
