// TLS client stream over the security service: the record logic in CTlsChannel, the
// socket transport with time-outs in CTlsSocket, and the credentials record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/deadline.h"
#include "net/tls/engine.h"
#include "platform/errors.h"
#include "platform/sec_status.h"

// The two statuses the channel produces itself, as platform errors in status form: the
// server closed the connection (the same number the plain reader uses), and a wait ran
// out (the socket time-out, so that a silent server reads as a network failure, not as
// a file error).
inline const SECURITY_STATUS kTlsConnectionClosedStatus = StatusFromError(ERR_GRACEFUL_DISCONNECT);
inline const SECURITY_STATUS kTlsTimeoutStatus = StatusFromError(WSAETIMEDOUT);

constexpr SECURITY_STATUS E_NOTIMPL_STATUS = static_cast<int32_t>(0x80004001u);

constexpr int kNoSocketHandle = -1;
constexpr uint32_t CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT = 0x40000000;

// The session's TLS credentials: one of two descriptions, chosen by the -TLS setting.
class CTlsCredentials {
public:
    CTlsCredentials() = default;
    ~CTlsCredentials();
    CTlsCredentials(const CTlsCredentials&) = delete;
    CTlsCredentials& operator=(const CTlsCredentials&) = delete;

    // Fills the description for the protocol mask of -TLS (0 = any, -1 = any on a
    // platform without TLS 1.3) and the validation choice.
    void Describe(int tlsProtocols, bool ignoreCertificateErrors);
    // Asks the service for the handle; a failure status leaves no handle.
    SECURITY_STATUS Acquire();
    // Has the service start making what Acquire will ask for, on a second thread.
    void WarmUp() const;

    CredHandle m_handle;
    SCHANNEL_CRED m_older;
    SCH_CREDENTIALS m_newer;
    TLS_PARAMETERS m_tlsParameters;
    bool m_newerForm = false;
    const void* m_clientCertificate = nullptr;  // never set: no client certificates
};

class CTlsChannel {
public:
    CTlsChannel() = default;
    virtual ~CTlsChannel();
    CTlsChannel(const CTlsChannel&) = delete;
    CTlsChannel& operator=(const CTlsChannel&) = delete;

    // The transport under the records: the socket (CTlsSocket) or a test's.
    virtual SECURITY_STATUS SendRaw(const uint8_t* data, uint32_t length);
    virtual SECURITY_STATUS ReceiveRaw(uint8_t* buffer, uint32_t size, uint32_t* count);
    uint32_t ClientRequestFlags();
    SECURITY_STATUS ClientHandshake(const std::string& targetName);
    SECURITY_STATUS ClientRenegotiate(const std::string& targetName);
    SECURITY_STATUS EncryptAndSend(const uint8_t* data, uint32_t length);
    SECURITY_STATUS Send(const uint8_t* data, size_t length);
    SECURITY_STATUS Receive(std::vector<uint8_t>& plaintext);
    SECURITY_STATUS QueryStreamSizes();
    SECURITY_STATUS QueryMaxToken();
    SECURITY_STATUS ClientHandshakeLoop(const std::string& targetName, uint32_t requestFlags, bool readFirst);
    SECURITY_STATUS VerifyServerCertificate(const TlsServerCertificate* certificate,
                                            const std::string& serverName, uint32_t chainFlags,
                                            uint32_t policyFlags);

    void SetCredentials(CTlsCredentials* credentials) { m_credentials = credentials; }
    bool HasContext() const { return m_context.IsSet(); }
    void DeleteContext() {
        m_sealedWaiting = 0;
        DeleteSecurityContext(&m_context);
    }
    // Sends the sealed records that bulk data left waiting. Whatever writes anything
    // else, reads or handshakes calls it first.
    SECURITY_STATUS FinishPendingSends();
    SECURITY_STATUS QueryConnectionInfo(SecPkgContext_ConnectionInfo* info) const;
    const SecPkgContext_StreamSizes& StreamSizes() const { return m_streamSizes; }
    uint32_t PendingCount() const { return m_pending; }
    // The subject of the server's certificate once the handshake is done; "" when unknown.
    std::string ServerCertificateSubject() const;

    // Switches of the channel's own certificate check; off unless a caller turns them on.
    bool m_verifyServerCertificate = false;
    bool m_checkRevocation = false;
    uint32_t m_certificatePolicyFlags = 0;
    uint32_t m_chainBuildingFlags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

protected:
    CtxtHandle m_context;
    uint32_t m_receiveBufferSize = 0;
    std::vector<uint8_t> m_receiveBuffer;
    uint32_t m_sendBufferSize = 0;
    std::vector<uint8_t> m_sendBuffer;
    uint32_t m_pending = 0;
    SecPkgContext_StreamSizes m_streamSizes;
    CTlsCredentials* m_credentials = nullptr;  // not owned

private:
    static constexpr size_t kRecordsPerWrite = 16;
    // Sends at least this long are bulk data, whose last sealed records may wait for the
    // next block; commands and replies always leave at once.
    static constexpr size_t kBulkMinimum = 32 * 1024;
    // Seals one record of at most cbMaximumMessage bytes at `at` (header, data, trailer).
    SECURITY_STATUS Seal(const uint8_t* data, uint32_t length, uint8_t* at, uint32_t* sealed);
    // Moves the bytes the service reported as extra (the last `extra` of `count`) to the
    // front of the receive buffer.
    void KeepExtra(uint32_t count, uint32_t extra);

    size_t m_sealedWaiting = 0;  // bytes of sealed bulk records at the front of m_sendBuffer
};

// The channel on a borrowed socket handle; it never closes the handle.
class CTlsSocket : public CTlsChannel {
public:
    CTlsSocket() = default;
    ~CTlsSocket() override;

    SECURITY_STATUS SendRaw(const uint8_t* data, uint32_t length) override;
    SECURITY_STATUS ReceiveRaw(uint8_t* buffer, uint32_t size, uint32_t* count) override;

    // Points the channel at new credentials, a socket and the -TIMEOUT waits; any old
    // security context goes.
    void Arm(CTlsCredentials* credentials, int socketHandle, int timeoutMs);
    void SetSocketHandle(int handle) { m_socketHandle = handle; }
    int SocketHandle() const { return m_socketHandle; }
    void SetTimeouts(int receiveMs, int sendMs) {
        m_receiveTimeoutMs = receiveMs;
        m_sendTimeoutMs = sendMs;
    }
    // While set, no receive waits past it, however the bytes arrive; null clears it.
    void SetReceiveDeadline(const CDeadline* deadline) { m_receiveDeadline = deadline; }
    const CDeadline* ReceiveDeadline() const { return m_receiveDeadline; }

protected:
    int m_socketHandle = kNoSocketHandle;
    int m_receiveTimeoutMs = 5000;
    int m_sendTimeoutMs = 5000;
    const CDeadline* m_receiveDeadline = nullptr;  // not owned
};

// Bounds every receive of the socket by one deadline for its lifetime, then restores the
// bound that was there before, on every path out.
class CReceiveDeadlineScope {
public:
    CReceiveDeadlineScope(CTlsSocket& socket, const CDeadline* deadline)
        : m_socket(socket), m_before(socket.ReceiveDeadline()) {
        socket.SetReceiveDeadline(deadline);
    }
    ~CReceiveDeadlineScope() { m_socket.SetReceiveDeadline(m_before); }
    CReceiveDeadlineScope(const CReceiveDeadlineScope&) = delete;
    CReceiveDeadlineScope& operator=(const CReceiveDeadlineScope&) = delete;

private:
    CTlsSocket& m_socket;
    const CDeadline* m_before;
};
