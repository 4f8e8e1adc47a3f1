// The life of the session's TLS channel: credentials per -TLS row, the handshake and the
// connection facts for the -DEBUG report. Reads and writes go through the one byte path
// of session.cpp.
#include "smtp/session.h"

#include "smtp/run_record.h"

bool CSmtpConnection::TlsAttached() const { return m_tls.SocketHandle() != kNoSocketHandle; }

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
    m_tls.DeleteContext();
    m_tlsCredentials = std::move(credentials);
    m_tls.Arm(m_tlsCredentials.get(), m_socket.GetHandle(), m_readTimeoutMs);
}

SECURITY_STATUS CSmtpConnection::TlsClientHandshake(const std::string& host) {
    // The whole handshake is one wait: a server that trickles its records cannot stretch it.
    const CDeadline deadline(m_readTimeoutMs);
    CReceiveDeadlineScope bound(m_tls, &deadline);
    return m_tls.ClientHandshake(host);
}

void CSmtpConnection::TlsDetach() { m_tls.SetSocketHandle(kNoSocketHandle); }

void CSmtpConnection::TlsRelease() {
    m_tls.DeleteContext();
    m_tls.SetCredentials(nullptr);
    m_tlsCredentials.reset();
}

void CSmtpConnection::QueryTlsConnectionInfo() {
    m_connectionInfo = SecPkgContext_ConnectionInfo{};
    if (m_tls.QueryConnectionInfo(&m_connectionInfo) == SEC_E_OK) m_connectionInfoValid = 1;
    // The handshake only completes after a certificate check that was asked for passed.
    RunRecord().TlsEstablished(m_connectionInfo, m_tls.ServerCertificateSubject(),
                               m_ignoreCertErrors == 0);
}
