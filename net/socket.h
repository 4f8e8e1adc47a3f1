// Blocking TCP client socket; every platform failure is thrown as CWSocketException
// carrying the program's socket error number (see platform/errors.h).
#pragma once

#include "platform/net_headers.h"

#include <cstddef>
#include <string>

#include "platform/exception.h"

class CWSocketException : public CBaseException {
public:
    explicit CWSocketException(int error) : m_error(error) {}
    int Error() const { return m_error; }
    // The text for the error number; empty for 0.
    std::string ErrorMessage() const override;

private:
    int m_error;
};

class CTcpSocket {
public:
    static constexpr int kInvalid = -1;

    CTcpSocket() = default;
    virtual ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Empty: no bind. Otherwise the local end gets this address and an ephemeral port.
    void SetBindAddress(const std::string& address) { m_bindAddress = address; }
    // Bounds each connect attempt and each Send; negative means no bound of our own.
    void SetTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // Tries every resolved address, IPv4 before IPv6; throws the last attempt's error.
    // AF_UNSPEC with a numeric bind address means that address's family only.
    void Connect(const std::string& host, unsigned port, int socketType = SOCK_STREAM,
                 int family = AF_INET, int protocol = 0);
    // True when data or the end of the stream is waiting; false when the time ran out.
    bool IsReadable(unsigned milliseconds);
    // One recv; 0 means the peer closed the connection.
    int Receive(void* buffer, size_t size, int flags = 0);
    // One send once the socket can take data; returns what the platform accepted (may
    // be short). A peer that takes nothing within the time-out fails with WSAETIMEDOUT.
    int Send(const void* data, size_t length, int flags = 0);
    // Takes over a descriptor that is already connected, closing the one held before;
    // from then on this socket owns it. Lets a session run over a socket pair in tests.
    void Adopt(int handle) {
        if (handle == m_handle) return;
        Close();
        m_handle = handle;
    }
    void Close();
    int GetHandle() const { return m_handle; }
    // The numeric address of the peer, "" when not connected.
    std::string PeerAddress() const;

private:
    int m_handle = kInvalid;
    std::string m_bindAddress;
    int m_timeoutMs = -1;
};
