#include "net/socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/socket_calls.h"
#include "net/socket_io.h"
#include "platform/errors.h"

namespace {

[[noreturn]] void ThrowErrno() { socket_calls::ThrowNumber(SocketErrorFromErrno(errno)); }

// Waits until the socket is ready; false when the time ran out. A negative time waits
// without a bound of our own.
bool WaitFor(int handle, bool forWrite, int milliseconds) {
    int error = 0;
    const int rc = WaitSocket(handle, forWrite, milliseconds, error);
    if (rc < 0) socket_calls::ThrowNumber(error);
    return rc > 0;
}

}  // namespace

namespace socket_calls {

void Resolve(const std::string& host, const std::string& port, const addrinfo& hints,
             AddressList& out) {
    errno = 0;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, out.Out());
    if (rc != 0) ThrowNumber(ResolverErrorFromEai(rc, errno));
}

int Open(const addrinfo& address, int socketType) {
    const int handle = ::socket(address.ai_family, socketType, address.ai_protocol);
    if (handle < 0) ThrowErrno();
    return handle;
}

void Bind(int handle, const addrinfo& local) {
    if (::bind(handle, local.ai_addr, local.ai_addrlen) != 0) ThrowErrno();
}

void SetNoDelay(int handle) {
    int one = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::string PeerAddress(int handle) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::string();
    char host[NI_MAXHOST] = {0};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return std::string();
    return host;
}

void ConnectWithin(int handle, const addrinfo& target, int milliseconds) {
    const sockaddr* address = target.ai_addr;
    const socklen_t length = target.ai_addrlen;
    const int flags = ::fcntl(handle, F_GETFL, 0);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) ThrowErrno();
    if (::connect(handle, address, length) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) ThrowErrno();
        if (!WaitFor(handle, true, milliseconds)) ThrowNumber(WSAETIMEDOUT);
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0) ThrowErrno();
        if (error != 0) {
            errno = error;
            ThrowErrno();
        }
    }
    if (::fcntl(handle, F_SETFL, flags) != 0) ThrowErrno();
}

}  // namespace socket_calls

using socket_calls::ThrowNumber;

int WaitSocket(int handle, bool forWrite, int timeoutMs, int& error) {
    pollfd p{handle, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    for (;;) {
        const int rc = ::poll(&p, 1, timeoutMs);
        if (rc >= 0) return rc > 0 ? 1 : 0;
        if (errno != EINTR) {
            error = SocketErrorFromErrno(errno);
            return -1;
        }
    }
}

long SendNoWait(int handle, const void* data, size_t length, int& error) {
    const ssize_t n = ::send(handle, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    error = SocketErrorFromErrno(errno);
    return -1;
}

long ReceiveOnce(int handle, void* buffer, size_t size, int& error) {
    for (;;) {
        const ssize_t n = ::recv(handle, buffer, size, 0);
        if (n >= 0) return n;
        if (errno != EINTR) {
            error = SocketErrorFromErrno(errno);
            return -1;
        }
    }
}

bool CTcpSocket::IsReadable(unsigned milliseconds) {
    // poll has no descriptor-number ceiling, unlike a select read set.
    return WaitFor(m_handle, false, static_cast<int>(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : milliseconds));
}

int CTcpSocket::Receive(void* buffer, size_t size, int flags) {
    ssize_t n;
    do {
        n = ::recv(m_handle, buffer, size, flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) ThrowErrno();
    return static_cast<int>(n);
}

int CTcpSocket::Send(const void* data, size_t length, int flags) {
    if (length > 0x7FFFFFFFu) length = 0x7FFFFFFFu;
    if (m_handle == kInvalid) ThrowNumber(WSAENOTSOCK);
    // Non-blocking, so that a peer that stops reading cannot hold the call forever.
    for (;;) {
        if (!WaitFor(m_handle, true, m_timeoutMs)) ThrowNumber(WSAETIMEDOUT);
        ssize_t n = ::send(m_handle, data, length, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno();
    }
}

void CTcpSocket::Close() {
    if (m_handle != kInvalid) {
        ::close(m_handle);
        m_handle = kInvalid;
    }
}
