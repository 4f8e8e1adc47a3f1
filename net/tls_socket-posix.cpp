// The TLS channel's transport on the borrowed socket handle.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "net/tls_channel.h"
#include "platform/errors.h"

namespace {

// Waits for the socket to become ready; 0 when ready, the time-out status, or a
// platform error in status form.
SECURITY_STATUS WaitForSocket(int handle, short events, int timeoutMs) {
    if (handle == kNoSocketHandle) {
        SetLastErrorNum(WSAENOTSOCK);
        return StatusFromError(WSAENOTSOCK);
    }
    pollfd pfd{handle, events, 0};
    for (;;) {
        int rc = poll(&pfd, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (rc > 0) return SEC_E_OK;
        if (rc == 0) return kTlsTimeoutStatus;
        if (errno == EINTR) continue;
        int error = SocketErrorFromErrno(errno);
        SetLastErrorNum(error);
        return StatusFromError(error);
    }
}

}  // namespace

SECURITY_STATUS CTlsSocket::SendRaw(const uint8_t* data, uint32_t length) {
    // One bound for the whole token, so a peer that reads a byte at a time cannot
    // stretch it.
    const CDeadline deadline(m_sendTimeoutMs);
    uint32_t sent = 0;
    while (sent < length) {
        SECURITY_STATUS status = WaitForSocket(m_socketHandle, POLLOUT, deadline.RemainingMs());
        if (status != SEC_E_OK) return status;
        ssize_t n = ::send(m_socketHandle, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            int error = SocketErrorFromErrno(errno);
            SetLastErrorNum(error);
            return StatusFromError(error);
        }
        sent += static_cast<uint32_t>(n);
    }
    return SEC_E_OK;
}

SECURITY_STATUS CTlsSocket::ReceiveRaw(uint8_t* buffer, uint32_t size, uint32_t* count) {
    *count = 0;
    int wait = m_receiveTimeoutMs;
    if (m_receiveDeadline) wait = std::min(wait < 0 ? 0 : wait, m_receiveDeadline->RemainingMs());
    SECURITY_STATUS status = WaitForSocket(m_socketHandle, POLLIN, wait);
    if (status != SEC_E_OK) return status;
    for (;;) {
        ssize_t n = ::recv(m_socketHandle, buffer, size, 0);
        if (n >= 0) {
            *count = static_cast<uint32_t>(n);
            return SEC_E_OK;
        }
        if (errno == EINTR) continue;
        int error = SocketErrorFromErrno(errno);
        SetLastErrorNum(error);
        return StatusFromError(error);
    }
}
