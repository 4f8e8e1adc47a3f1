#include "net/tls/tls_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/socket_io.h"
#include "platform/errors.h"

// ---- credentials ----

CTlsCredentials::~CTlsCredentials() { FreeCredentialsHandle(&m_handle); }

void CTlsCredentials::Describe(int tlsProtocols, bool ignoreCertificateErrors) {
    m_older = SCHANNEL_CRED{};
    m_newer = SCH_CREDENTIALS{};
    m_tlsParameters = TLS_PARAMETERS{};
    m_older.dwVersion = SCHANNEL_CRED_VERSION;
    m_newer.dwVersion = SCH_CREDENTIALS_VERSION;
    m_clientCertificate = nullptr;
    uint32_t validation = ignoreCertificateErrors ? SCH_CRED_MANUAL_CRED_VALIDATION : SCH_CRED_AUTO_CRED_VALIDATION;
    m_older.dwFlags = validation;
    m_newer.dwFlags = validation;
    switch (tlsProtocols) {
        case SP_PROT_TLS1_0_CLIENT:
        case SP_PROT_TLS1_1_CLIENT:
        case SP_PROT_TLS1_2_CLIENT:
        case SP_PROT_SSL3_CLIENT:
            m_newerForm = false;
            m_older.grbitEnabledProtocols = static_cast<uint32_t>(tlsProtocols);
            break;
        case SP_PROT_TLS1_3_CLIENT:
            m_newerForm = true;
            m_tlsParameters.grbitDisabledProtocols = SP_PROT_PCT1_CLIENT | SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT |
                                                     SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT |
                                                     SP_PROT_TLS1_2_CLIENT;
            break;
        case -1:
            m_newerForm = false;
            m_older.grbitEnabledProtocols = SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT;
            break;
        default:
            m_newerForm = true;
            m_tlsParameters.grbitDisabledProtocols = SP_PROT_PCT1_CLIENT | SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT;
            break;
    }
    if (m_newerForm) {
        m_newer.cTlsParameters = 1;
        m_newer.pTlsParameters = &m_tlsParameters;
    }
}

void CTlsCredentials::WarmUp() const {
    StartTlsWarmUp(m_newerForm ? nullptr : &m_older, m_newerForm ? &m_newer : nullptr);
}

SECURITY_STATUS CTlsCredentials::Acquire() {
    FreeCredentialsHandle(&m_handle);
    return AcquireTlsCredentialsHandle(m_newerForm ? nullptr : &m_older, m_newerForm ? &m_newer : nullptr,
                                       &m_handle);
}

// ---- channel ----

CTlsChannel::~CTlsChannel() { DeleteContext(); }

SECURITY_STATUS CTlsChannel::SendRaw(const uint8_t*, uint32_t) { return E_NOTIMPL_STATUS; }

SECURITY_STATUS CTlsChannel::ReceiveRaw(uint8_t*, uint32_t, uint32_t* count) {
    *count = 0;
    return E_NOTIMPL_STATUS;
}

uint32_t CTlsChannel::ClientRequestFlags() {
    uint32_t flags = ISC_REQ_REPLAY_DETECT | ISC_REQ_SEQUENCE_DETECT | ISC_REQ_CONFIDENTIALITY |
                     ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM;
    if (m_credentials && m_credentials->m_clientCertificate) flags |= ISC_REQ_MUTUAL_AUTH;
    return flags;
}

SECURITY_STATUS CTlsChannel::QueryMaxToken() {
    uint32_t size = 0;
    SECURITY_STATUS status = QueryTlsMaxToken(&size);
    if (status != SEC_E_OK) return status;
    m_receiveBuffer.assign(size, 0);
    m_receiveBufferSize = size;
    return SEC_E_OK;
}

SECURITY_STATUS CTlsChannel::QueryStreamSizes() {
    SECURITY_STATUS status = ::QueryStreamSizes(m_context, &m_streamSizes);
    if (status != SEC_E_OK) return status;
    m_sendBufferSize = m_streamSizes.cbHeader + m_streamSizes.cbTrailer + m_streamSizes.cbMaximumMessage;
    m_sendBuffer.assign(size_t{m_sendBufferSize} * kRecordsPerWrite, 0);
    return SEC_E_OK;
}

SECURITY_STATUS CTlsChannel::QueryConnectionInfo(SecPkgContext_ConnectionInfo* info) const {
    return ::QueryConnectionInfo(m_context, info);
}

SECURITY_STATUS CTlsChannel::ClientHandshake(const std::string& targetName) {
    if (!m_credentials || !m_credentials->m_handle.IsSet()) return SEC_E_NO_CREDENTIALS;
    SECURITY_STATUS pending = FinishPendingSends();
    if (pending != SEC_E_OK) return pending;
    if (m_receiveBufferSize == 0) {
        SECURITY_STATUS status = QueryMaxToken();
        if (status != SEC_E_OK) return status;
    }
    m_pending = 0;
    uint32_t flags = ClientRequestFlags();
    std::vector<uint8_t> token;
    uint32_t returned = 0;
    SECURITY_STATUS status = InitializeTlsContext(m_credentials->m_handle, &m_context, targetName.c_str(), flags,
                                                  nullptr, &token, &returned);
    if (status != SEC_I_CONTINUE_NEEDED) {
        if (status != SEC_E_OK) DeleteContext();
        return status;
    }
    if (!token.empty()) {
        SECURITY_STATUS sent = SendRaw(token.data(), static_cast<uint32_t>(token.size()));
        if (sent != SEC_E_OK) {
            DeleteContext();
            return sent;
        }
    }
    status = ClientHandshakeLoop(targetName, flags, true);
    if (status != SEC_E_OK) return status;
    return QueryStreamSizes();
}

SECURITY_STATUS CTlsChannel::ClientRenegotiate(const std::string& targetName) {
    return ClientHandshakeLoop(targetName, ClientRequestFlags(), false);
}

void CTlsChannel::KeepExtra(uint32_t count, uint32_t extra) {
    if (extra > count) extra = count;
    if (extra && extra != count) std::memmove(m_receiveBuffer.data(), m_receiveBuffer.data() + (count - extra), extra);
}

SECURITY_STATUS CTlsChannel::ClientHandshakeLoop(const std::string& targetName, uint32_t requestFlags,
                                                 bool readFirst) {
    if (!m_credentials || !m_credentials->m_handle.IsSet()) return SEC_E_NO_CREDENTIALS;
    SECURITY_STATUS pending = FinishPendingSends();
    if (pending != SEC_E_OK) return pending;
    if (m_receiveBufferSize == 0) {
        SECURITY_STATUS status = QueryMaxToken();
        if (status != SEC_E_OK) return status;
    }
    uint32_t count = m_pending;
    SECURITY_STATUS status = (count == 0 && readFirst) ? SEC_E_INCOMPLETE_MESSAGE : SEC_E_OK;
    std::vector<uint8_t> token;
    for (;;) {
        if (status == SEC_E_INCOMPLETE_MESSAGE || status == SEC_I_CONTINUE_NEEDED) {
            if (count >= m_receiveBufferSize) {
                DeleteContext();
                return SEC_E_BUFFER_TOO_SMALL;
            }
            uint32_t got = 0;
            SECURITY_STATUS read = ReceiveRaw(m_receiveBuffer.data() + count, m_receiveBufferSize - count, &got);
            if (read != SEC_E_OK) {
                DeleteContext();
                return read;
            }
            if (got == 0) {
                DeleteContext();
                return kTlsConnectionClosedStatus;
            }
            count += got;
        }

        SecBuffer input[2];
        input[0] = SecBuffer{count, SECBUFFER_TOKEN, m_receiveBuffer.data()};
        input[1] = SecBuffer{};
        uint32_t returned = 0;
        status = InitializeTlsContext(m_credentials->m_handle, &m_context, nullptr, requestFlags, input, &token,
                                      &returned);

        bool failed = status < 0 && status != SEC_E_INCOMPLETE_MESSAGE;
        // A server's renegotiation request makes the engine write its ClientHello while
        // it still waits for input, so a token can come with an incomplete status too.
        if (!token.empty() && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                               status == SEC_E_INCOMPLETE_MESSAGE ||
                               (failed && (returned & ISC_RET_EXTENDED_ERROR)))) {
            SECURITY_STATUS sent = SendRaw(token.data(), static_cast<uint32_t>(token.size()));
            // The alert after a failure is a courtesy; its loss must not hide the reason.
            if (sent != SEC_E_OK && !failed) {
                token.clear();
                DeleteContext();
                return sent;
            }
        }
        token.clear();

        if (input[1].BufferType == SECBUFFER_EXTRA) {
            KeepExtra(count, input[1].cbBuffer);
            count = input[1].cbBuffer;
        } else if (status != SEC_E_INCOMPLETE_MESSAGE) {
            count = 0;
        }

        if (status == SEC_E_OK) {
            if (m_verifyServerCertificate) {
                TlsServerCertificatePtr certificate;
                SECURITY_STATUS check = QueryRemoteCertificate(m_context, &certificate);
                if (check == SEC_E_OK)
                    check = VerifyServerCertificate(certificate.get(), targetName, m_chainBuildingFlags,
                                                    m_certificatePolicyFlags);
                if (check != SEC_E_OK) {
                    DeleteContext();
                    return check;
                }
            }
            m_pending = count;
            return SEC_E_OK;
        }
        if (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE) continue;
        if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
            status = SEC_E_OK;  // call again without reading
            continue;
        }
        DeleteContext();
        return status;
    }
}

SECURITY_STATUS CTlsChannel::VerifyServerCertificate(const TlsServerCertificate* certificate,
                                                     const std::string& serverName, uint32_t /*chainFlags*/,
                                                     uint32_t /*policyFlags*/) {
    if (serverName.empty()) return SEC_E_WRONG_PRINCIPAL;
    if (!certificate) return SEC_E_CERT_UNKNOWN;
    return VerifyCertificateChain(*certificate, serverName, m_checkRevocation);
}

SECURITY_STATUS CTlsChannel::Send(const uint8_t* data, size_t length) {
    if (!HasContext() || m_streamSizes.cbMaximumMessage == 0) return SEC_E_INVALID_HANDLE;
    // Sealed records leave many to a write: on a fast link each write can cost a wake-up
    // of the reader, which costs more than the encryption.
    size_t offset = 0;
    do {
        uint32_t piece = static_cast<uint32_t>(std::min<size_t>(length - offset, m_streamSizes.cbMaximumMessage));
        uint32_t sealed = 0;
        SECURITY_STATUS status = Seal(data + offset, piece, m_sendBuffer.data() + m_sealedWaiting, &sealed);
        if (status != SEC_E_OK) return status;
        m_sealedWaiting += sealed;
        offset += piece;
        if (m_sealedWaiting + m_sendBufferSize > m_sendBuffer.size()) {
            status = FinishPendingSends();
            if (status != SEC_E_OK) return status;
        }
    } while (offset < length);
    // Bulk data leaves its last records waiting for the next block; anything shorter (a
    // command, the end of the data) goes out now, with whatever waited.
    return length >= kBulkMinimum ? SEC_E_OK : FinishPendingSends();
}

SECURITY_STATUS CTlsChannel::FinishPendingSends() {
    if (m_sealedWaiting == 0) return SEC_E_OK;
    const uint32_t waiting = static_cast<uint32_t>(m_sealedWaiting);
    // Once sealed, the records are part of the stream whether they leave or not.
    m_sealedWaiting = 0;
    return SendRaw(m_sendBuffer.data(), waiting);
}

SECURITY_STATUS CTlsChannel::EncryptAndSend(const uint8_t* data, uint32_t length) {
    SECURITY_STATUS status = FinishPendingSends();
    if (status != SEC_E_OK) return status;
    uint32_t sealed = 0;
    status = Seal(data, length, m_sendBuffer.data(), &sealed);
    if (status != SEC_E_OK) return status;
    return SendRaw(m_sendBuffer.data(), sealed);
}

SECURITY_STATUS CTlsChannel::Seal(const uint8_t* data, uint32_t length, uint8_t* at, uint32_t* sealed) {
    const SecPkgContext_StreamSizes& sz = m_streamSizes;
    if (uint64_t{m_sendBufferSize} < uint64_t{length} + sz.cbHeader + sz.cbTrailer) return SEC_E_INVALID_PARAMETER;
    SecBuffer buffers[3] = {
        {sz.cbHeader, SECBUFFER_STREAM_HEADER, at},
        {length, SECBUFFER_DATA, at + sz.cbHeader},
        {sz.cbTrailer, SECBUFFER_STREAM_TRAILER, at + sz.cbHeader + length},
    };
    SECURITY_STATUS status = EncryptMessageFrom(m_context, data, buffers);
    if (status != SEC_E_OK) return status;
    *sealed = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    return SEC_E_OK;
}

SECURITY_STATUS CTlsChannel::Receive(std::vector<uint8_t>& plaintext) {
    if (!HasContext() || m_receiveBufferSize == 0) return SEC_E_INVALID_HANDLE;
    SECURITY_STATUS pending = FinishPendingSends();
    if (pending != SEC_E_OK) return pending;
    uint32_t count = m_pending;
    for (;;) {
        if (count != 0) {
            SecBuffer buffers[4];
            buffers[0] = SecBuffer{count, SECBUFFER_DATA, m_receiveBuffer.data()};
            SECURITY_STATUS status = DecryptMessage(m_context, buffers);
            if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE) {
                if (status == SEC_E_OK) {
                    const SecBuffer* data = nullptr;
                    for (int i = 1; i < 4 && !data; ++i)
                        if (buffers[i].BufferType == SECBUFFER_DATA) data = &buffers[i];
                    if (!data) return SEC_E_DECRYPT_FAILURE;
                    plaintext.assign(data->pvBuffer, data->pvBuffer + data->cbBuffer);
                }
                const SecBuffer* extra = nullptr;
                for (int i = 1; i < 4 && !extra; ++i)
                    if (buffers[i].BufferType == SECBUFFER_EXTRA) extra = &buffers[i];
                if (extra) {
                    KeepExtra(count, extra->cbBuffer);
                    m_pending = extra->cbBuffer;
                } else {
                    m_pending = 0;
                }
                return status;
            }
            if (status != SEC_E_INCOMPLETE_MESSAGE) return status;
        }
        if (count >= m_receiveBufferSize) return SEC_E_BUFFER_TOO_SMALL;
        uint32_t got = 0;
        SECURITY_STATUS read = ReceiveRaw(m_receiveBuffer.data() + count, m_receiveBufferSize - count, &got);
        if (read != SEC_E_OK) return read;
        if (got == 0) return kTlsConnectionClosedStatus;
        count += got;
        m_pending = count;
    }
}

// ---- socket transport ----

CTlsSocket::~CTlsSocket() = default;

namespace {

SECURITY_STATUS SocketFailure(int error) {
    SetLastErrorNum(error);
    return StatusFromError(error);
}

// Waits for the socket to become ready; 0 when ready, the time-out status, or a
// platform error in status form.
SECURITY_STATUS WaitForSocket(int handle, bool forWrite, int timeoutMs) {
    if (handle == kNoSocketHandle) return SocketFailure(WSAENOTSOCK);
    int error = 0;
    const int rc = WaitSocket(handle, forWrite, timeoutMs < 0 ? 0 : timeoutMs, error);
    if (rc > 0) return SEC_E_OK;
    if (rc == 0) return kTlsTimeoutStatus;
    return SocketFailure(error);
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
        if (n < 0) return SocketFailure(error);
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
    int error = 0;
    const long n = ReceiveOnce(m_socketHandle, buffer, size, error);
    if (n < 0) return SocketFailure(error);
    *count = static_cast<uint32_t>(n);
    return SEC_E_OK;
}

void CTlsSocket::Arm(CTlsCredentials* credentials, int socketHandle, int timeoutMs) {
    DeleteContext();
    SetCredentials(credentials);
    SetTimeouts(timeoutMs, timeoutMs);
    m_socketHandle = socketHandle;
}

std::string CTlsChannel::ServerCertificateSubject() const {
    TlsServerCertificatePtr certificate;
    if (QueryRemoteCertificate(m_context, &certificate) != SEC_E_OK || !certificate) return std::string();
    return CertificateSubject(*certificate);
}
