// The TLS channel's transport on the borrowed socket handle.
#include <algorithm>

#include "net/tls_channel.h"
#include "net/winsock_io.h"
#include "platform/errors.h"
#include "platform/net_headers.h"

namespace {

SECURITY_STATUS Failure(int error) {
    SetLastErrorNum(error);
    return StatusFromError(error);
}

// Waits for the socket to become ready; 0 when ready, the time-out status, or a
// platform error in status form.
SECURITY_STATUS WaitForSocket(int handle, bool forWrite, int timeoutMs) {
    if (handle == kNoSocketHandle) return Failure(WSAENOTSOCK);
    int error = 0;
    const int rc = WaitSocket(handle, forWrite, timeoutMs < 0 ? 0 : timeoutMs, error);
    if (rc > 0) return SEC_E_OK;
    if (rc == 0) return kTlsTimeoutStatus;
    return Failure(error);
}

}  // namespace

SECURITY_STATUS CTlsSocket::SendRaw(const uint8_t* data, uint32_t length) {
    // One bound for the whole token, so a peer that reads a byte at a time cannot
    // stretch it.
    const CDeadline deadline(m_sendTimeoutMs);
    uint32_t sent = 0;
    while (sent < length) {
        SECURITY_STATUS status = WaitForSocket(m_socketHandle, true, deadline.RemainingMs());
        if (status != SEC_E_OK) return status;
        int error = 0;
        const long n = SendNoWait(m_socketHandle, data + sent, length - sent, error);
        if (n < 0) return Failure(error);
        sent += static_cast<uint32_t>(n);
    }
    return SEC_E_OK;
}

SECURITY_STATUS CTlsSocket::ReceiveRaw(uint8_t* buffer, uint32_t size, uint32_t* count) {
    *count = 0;
    int wait = m_receiveTimeoutMs;
    if (m_receiveDeadline) wait = std::min(wait < 0 ? 0 : wait, m_receiveDeadline->RemainingMs());
    SECURITY_STATUS status = WaitForSocket(m_socketHandle, false, wait);
    if (status != SEC_E_OK) return status;
    if (size > 0x7FFFFFFFu) size = 0x7FFFFFFFu;
    const int n = ::recv(static_cast<SOCKET>(static_cast<unsigned int>(m_socketHandle)),
                         reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    if (n < 0) return Failure(WSAGetLastError());
    *count = static_cast<uint32_t>(n);
    return SEC_E_OK;
}
