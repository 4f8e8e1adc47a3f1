// The TLS part of the security service: a token-flow client over OpenSSL memory BIOs,
// or Schannel on Windows. The TLS channel drives it the way it would drive a platform
// security package: the service never touches the network, it only turns received
// bytes into output tokens, plaintext and statuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/tls_protocols.h"
#include "platform/sec_status.h"

// Algorithm identifiers of the connection facts.
constexpr uint32_t CALG_MD5 = 0x8003;
constexpr uint32_t CALG_SHA1 = 0x8004;
constexpr uint32_t CALG_SHA_256 = 0x800C;
constexpr uint32_t CALG_SHA_384 = 0x800D;
constexpr uint32_t CALG_SHA_512 = 0x800E;
constexpr uint32_t CALG_DES = 0x6601;
constexpr uint32_t CALG_RC2 = 0x6602;
constexpr uint32_t CALG_3DES = 0x6603;
constexpr uint32_t CALG_AES_128 = 0x660E;
constexpr uint32_t CALG_AES_256 = 0x6610;
constexpr uint32_t CALG_RC4 = 0x6801;
// ChaCha20 has no identifier in that numbering; this one is our own and sits in an
// unused slot of the block-cipher range.
constexpr uint32_t CALG_CHACHA20_LOCAL = 0x6680;
constexpr uint32_t CALG_RSA_KEYX = 0xA400;
constexpr uint32_t CALG_DH_EPHEM = 0xAA02;
constexpr uint32_t CALG_ECDH_EPHEM = 0xAE06;

// Credential descriptions.
constexpr uint32_t SCHANNEL_CRED_VERSION = 4;
constexpr uint32_t SCH_CREDENTIALS_VERSION = 5;
constexpr uint32_t SCH_CRED_MANUAL_CRED_VALIDATION = 0x8;
constexpr uint32_t SCH_CRED_AUTO_CRED_VALIDATION = 0x20;

// Older form: the protocols to enable.
struct SCHANNEL_CRED {
    uint32_t dwVersion = 0;
    uint32_t grbitEnabledProtocols = 0;
    uint32_t dwFlags = 0;
};

struct TLS_PARAMETERS {
    uint32_t grbitDisabledProtocols = 0;
};

// Newer form: the protocols to disable; the service chooses among the rest.
struct SCH_CREDENTIALS {
    uint32_t dwVersion = 0;
    uint32_t dwFlags = 0;
    uint32_t cTlsParameters = 0;
    TLS_PARAMETERS* pTlsParameters = nullptr;
};

// Request and return flags of the handshake.
constexpr uint32_t ISC_REQ_MUTUAL_AUTH = 0x2;
constexpr uint32_t ISC_REQ_REPLAY_DETECT = 0x4;
constexpr uint32_t ISC_REQ_SEQUENCE_DETECT = 0x8;
constexpr uint32_t ISC_REQ_CONFIDENTIALITY = 0x10;
constexpr uint32_t ISC_REQ_ALLOCATE_MEMORY = 0x100;
constexpr uint32_t ISC_REQ_EXTENDED_ERROR = 0x4000;
constexpr uint32_t ISC_REQ_STREAM = 0x8000;
constexpr uint32_t ISC_RET_EXTENDED_ERROR = 0x4000;

// Buffer kinds.
constexpr uint32_t SECBUFFER_EMPTY = 0;
constexpr uint32_t SECBUFFER_DATA = 1;
constexpr uint32_t SECBUFFER_TOKEN = 2;
constexpr uint32_t SECBUFFER_MISSING = 4;
constexpr uint32_t SECBUFFER_EXTRA = 5;
constexpr uint32_t SECBUFFER_STREAM_TRAILER = 6;
constexpr uint32_t SECBUFFER_STREAM_HEADER = 7;

struct SecBuffer {
    uint32_t cbBuffer = 0;
    uint32_t BufferType = SECBUFFER_EMPTY;
    uint8_t* pvBuffer = nullptr;
};

struct SecPkgContext_StreamSizes {
    uint32_t cbHeader = 0;
    uint32_t cbTrailer = 0;
    uint32_t cbMaximumMessage = 0;
    uint32_t cBuffers = 0;
    uint32_t cbBlockSize = 0;
};

struct SecPkgContext_ConnectionInfo {
    uint32_t dwProtocol = 0;
    uint32_t aiCipher = 0;
    uint32_t dwCipherStrength = 0;
    uint32_t aiHash = 0;
    uint32_t dwHashStrength = 0;
    uint32_t aiExch = 0;
    uint32_t dwExchStrength = 0;
};

// Engine objects behind the handles; only the service sees inside.
struct TlsEngineCredentials;
struct TlsEngineContext;

struct CredHandle {
    TlsEngineCredentials* engine = nullptr;
    bool IsSet() const { return engine != nullptr; }
};

struct CtxtHandle {
    TlsEngineContext* engine = nullptr;
    bool IsSet() const { return engine != nullptr; }
};

// The server's certificate chain as presented in the handshake (leaf first).
struct TlsServerCertificate;
struct TlsServerCertificateFree {
    void operator()(TlsServerCertificate* cert) const;
};
using TlsServerCertificatePtr = std::unique_ptr<TlsServerCertificate, TlsServerCertificateFree>;

// Whether the engine, on this system, can offer TLS 1.3. A run that names no -TLS
// version on an engine that cannot is offered TLS 1.0 to 1.2 in the older credential form.
bool EngineOffersTls13();
// The TLS library and its version as it names itself, e.g. "OpenSSL 3.0.11 19 Sep 2023";
// Schannel is part of Windows, so its line names Windows' version and build.
std::string EngineLibraryVersion();

// Largest input the service may need at once: one whole record with header and
// expansion, with room to spare for a partial next record.
SECURITY_STATUS QueryTlsMaxToken(uint32_t* maxToken);

// Making the engine's client context (the library's set-up, its algorithms, the trusted
// certificates) takes milliseconds, tens of them with a large trust store. A run that will
// need one starts making it on a second thread while it composes and connects; the first
// credentials with the same description take it. FinishTlsWarmUp waits for that thread and
// drops a context nobody took; a run that started one calls it before it ends. Where the
// engine is the system's own, both do nothing.
void StartTlsWarmUp(const SCHANNEL_CRED* older, const SCH_CREDENTIALS* newer);
void FinishTlsWarmUp();

// One of the two descriptions is used: newer form when newer is non-null.
SECURITY_STATUS AcquireTlsCredentialsHandle(const SCHANNEL_CRED* older, const SCH_CREDENTIALS* newer,
                                            CredHandle* handle);
void FreeCredentialsHandle(CredHandle* handle);

// One handshake step. input holds two buffers (received bytes as a token and an empty
// one, where unconsumed bytes are reported as extra) or is null for the first call;
// target is the server name on the first call only. The output token is replaced.
SECURITY_STATUS InitializeTlsContext(const CredHandle& cred, CtxtHandle* context, const char* target,
                                     uint32_t requestFlags, SecBuffer* input, std::vector<uint8_t>* output,
                                     uint32_t* returnedFlags);
void DeleteSecurityContext(CtxtHandle* context);

SECURITY_STATUS QueryStreamSizes(const CtxtHandle& context, SecPkgContext_StreamSizes* sizes);
SECURITY_STATUS QueryConnectionInfo(const CtxtHandle& context, SecPkgContext_ConnectionInfo* info);
SECURITY_STATUS QueryRemoteCertificate(const CtxtHandle& context, TlsServerCertificatePtr* cert);
// The subject of the server's own certificate in the one-line form of RFC 4514
// ("CN=mail.example.com,O=Example"), UTF-8; "" when it cannot be read.
std::string CertificateSubject(const TlsServerCertificate& cert);

// Seals one record in place: header, data and trailer buffers, contiguous.
SECURITY_STATUS EncryptMessage(const CtxtHandle& context, SecBuffer* buffers /* 3 */);
// The same, with the record's buffers[1].cbBuffer bytes of plaintext read from
// `plaintext`, which may lie outside the buffers: a service that seals from a separate
// source spares the copy into the data buffer.
SECURITY_STATUS EncryptMessageFrom(const CtxtHandle& context, const uint8_t* plaintext,
                                   SecBuffer* buffers /* 3 */);
// Opens one record in place: buffers[0] holds the received bytes, the other three are
// empty and come back as header/data/trailer/extra.
SECURITY_STATUS DecryptMessage(const CtxtHandle& context, SecBuffer* buffers /* 4 */);

// The program's own certificate policy: chain to the system trust store (SSL_CERT_FILE
// and SSL_CERT_DIR honoured; Windows: its certificate store), server-authentication
// usage, and the server name (host name or IP address). 0 when accepted.
SECURITY_STATUS VerifyCertificateChain(const TlsServerCertificate& cert, const std::string& serverName,
                                       bool checkRevocation);
