// The session's TLS side: credentials per -TLS row, the handshake, encrypted writes and
// the connection facts for the -DEBUG report. The reply reader lives with the plain one.
#include "smtp/session.h"

#include "smtp/run_record.h"

bool CSmtpConnection::TlsAttached() const { return SocketHandle() != kNoSocketHandle; }

void CSmtpConnection::WarmUpTls(int tlsProtocols, int ignoreCertErrors) {
    // Described exactly as AcquireTlsCredentials will, or the context made ahead goes unused.
    CTlsCredentials credentials;
    credentials.Describe(tlsProtocols, ignoreCertErrors != 0);
    credentials.WarmUp();
}

void CSmtpConnection::AcquireTlsCredentials() {
    auto credentials = std::make_unique<CTlsCredentials>();
    credentials->Describe(m_tlsProtocols, m_ignoreCertErrors != 0);
    SECURITY_STATUS status = credentials->Acquire();
    if (status != SEC_E_OK) throw CMyException(static_cast<uint32_t>(status), "");
    // The old context goes before the old credentials it was made from.
    DeleteContext();
    m_tlsCredentials = std::move(credentials);
    Arm(m_tlsCredentials.get(), m_socket.GetHandle(), m_readTimeoutMs);
}

SECURITY_STATUS CSmtpConnection::TlsClientHandshake(const std::string& host) {
    // The whole handshake is one wait: a server that trickles its records cannot stretch it.
    const CDeadline deadline(m_readTimeoutMs);
    CReceiveDeadlineScope bound(*this, &deadline);
    return ClientHandshake(host);
}

SECURITY_STATUS CSmtpConnection::TlsSend(const char* data, size_t length) {
    return CTlsChannel::Send(reinterpret_cast<const uint8_t*>(data), length);
}

void CSmtpConnection::TlsDetach() { SetSocketHandle(kNoSocketHandle); }

void CSmtpConnection::TlsRelease() {
    DeleteContext();
    SetCredentials(nullptr);
    m_tlsCredentials.reset();
}

void CSmtpConnection::QueryTlsConnectionInfo() {
    m_connectionInfo = SecPkgContext_ConnectionInfo{};
    if (QueryConnectionInfo(&m_connectionInfo) == SEC_E_OK) m_connectionInfoValid = 1;
    // The handshake only completes after a certificate check that was asked for passed.
    RunRecord().TlsEstablished(m_connectionInfo, ServerCertificateSubject(), m_ignoreCertErrors == 0);
}
