#include "net/socket.h"

#include <cstdio>
#include <cstring>

#include "net/socket_calls.h"
#include "net/socket_io.h"
#include "platform/errors.h"

// Socket handles are kept as int: Windows hands out handle values that fit in 32 bits,
// and INVALID_SOCKET becomes kInvalid (-1).

namespace {

SOCKET AsSocket(int handle) { return static_cast<SOCKET>(static_cast<unsigned int>(handle)); }

[[noreturn]] void ThrowLast() { socket_calls::ThrowNumber(WSAGetLastError()); }

bool SetNonBlocking(int handle, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(AsSocket(handle), FIONBIO, &mode) == 0;
}

}  // namespace

namespace socket_calls {

void Resolve(const std::string& host, const std::string& port, const addrinfo& hints,
             AddressList& out) {
    // The resolver's return value is already a Windows Sockets number.
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, out.Out());
    if (rc != 0) ThrowNumber(rc);
}

int Open(const addrinfo& address, int socketType) {
    SOCKET s = ::socket(address.ai_family, socketType, address.ai_protocol);
    if (s == INVALID_SOCKET) ThrowLast();
    return static_cast<int>(s);
}

void Bind(int handle, const addrinfo& local) {
    if (::bind(AsSocket(handle), local.ai_addr, static_cast<int>(local.ai_addrlen)) != 0) ThrowLast();
}

void SetNoDelay(int handle) {
    BOOL one = TRUE;
    ::setsockopt(AsSocket(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

std::string PeerAddress(int handle) {
    sockaddr_storage peer{};
    int length = sizeof peer;
    if (::getpeername(AsSocket(handle), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::string();
    char host[NI_MAXHOST] = {0};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return std::string();
    return host;
}

void ConnectWithin(int handle, const addrinfo& target, int milliseconds) {
    const sockaddr* address = target.ai_addr;
    const int length = static_cast<int>(target.ai_addrlen);
    if (!SetNonBlocking(handle, true)) ThrowLast();
    if (::connect(AsSocket(handle), address, length) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) ThrowLast();
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(AsSocket(handle), &writable);
        FD_SET(AsSocket(handle), &failed);
        timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
        const int rc = ::select(0, nullptr, &writable, &failed, milliseconds < 0 ? nullptr : &tv);
        if (rc < 0) ThrowLast();
        if (rc == 0) ThrowNumber(WSAETIMEDOUT);
        int error = 0;
        int size = sizeof error;
        if (::getsockopt(AsSocket(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
            ThrowLast();
        if (error != 0) ThrowNumber(error);
        if (!FD_ISSET(AsSocket(handle), &writable)) ThrowNumber(WSAECONNREFUSED);
    }
    if (!SetNonBlocking(handle, false)) ThrowLast();
}

}  // namespace socket_calls

using socket_calls::ThrowNumber;

int WaitSocket(int handle, bool forWrite, int timeoutMs, int& error) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(AsSocket(handle), &set);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int rc = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr,
                            timeoutMs < 0 ? nullptr : &tv);
    if (rc < 0) {
        error = WSAGetLastError();
        return -1;
    }
    return rc > 0 ? 1 : 0;
}

long SendNoWait(int handle, const void* data, size_t length, int& error) {
    if (length > 0x7FFFFFFFu) length = 0x7FFFFFFFu;
    // Non-blocking for this one call, so that a peer that stops reading cannot hold it.
    if (!SetNonBlocking(handle, true)) {
        error = WSAGetLastError();
        return -1;
    }
    const int n = ::send(AsSocket(handle), static_cast<const char*>(data), static_cast<int>(length), 0);
    const int sendError = n < 0 ? WSAGetLastError() : 0;
    SetNonBlocking(handle, false);
    if (n >= 0) return n;
    if (sendError == WSAEWOULDBLOCK) return 0;
    error = sendError;
    return -1;
}

long ReceiveOnce(int handle, void* buffer, size_t size, int& error) {
    if (size > 0x7FFFFFFFu) size = 0x7FFFFFFFu;
    const int n = ::recv(AsSocket(handle), static_cast<char*>(buffer), static_cast<int>(size), 0);
    if (n < 0) {
        error = WSAGetLastError();
        return -1;
    }
    return n;
}

bool CTcpSocket::IsReadable(unsigned milliseconds) {
    int error = 0;
    const int rc = WaitSocket(m_handle, false, static_cast<int>(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : milliseconds), error);
    if (rc < 0) ThrowNumber(error);
    return rc > 0;
}

int CTcpSocket::Receive(void* buffer, size_t size, int flags) {
    if (size > 0x7FFFFFFFu) size = 0x7FFFFFFFu;
    const int n = ::recv(AsSocket(m_handle), static_cast<char*>(buffer), static_cast<int>(size), flags);
    if (n < 0) ThrowLast();
    return n;
}

int CTcpSocket::Send(const void* data, size_t length, int flags) {
    (void)flags;
    if (m_handle == kInvalid) ThrowNumber(WSAENOTSOCK);
    for (;;) {
        int error = 0;
        const int ready = WaitSocket(m_handle, true, m_timeoutMs, error);
        if (ready < 0) ThrowNumber(error);
        if (ready == 0) ThrowNumber(WSAETIMEDOUT);
        const long n = SendNoWait(m_handle, data, length, error);
        if (n < 0) ThrowNumber(error);
        if (n > 0 || length == 0) return static_cast<int>(n);
    }
}

void CTcpSocket::Close() {
    if (m_handle != kInvalid) {
        ::closesocket(AsSocket(m_handle));
        m_handle = kInvalid;
    }
}
