#include "net/tls/engine.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/tls/openssl_output_bio.h"
#include "net/tls/tls_records.h"
#include "platform/unique_handle.h"

namespace {

void FreeCertificateStack(STACK_OF(X509)* chain) { sk_X509_pop_free(chain, X509_free); }

using SslCtxPtr = UniqueHandle<SSL_CTX, SSL_CTX_free>;
using SslPtr = UniqueHandle<SSL, SSL_free>;
using BioPtr = UniqueHandle<BIO, BIO_free>;
using X509Ptr = UniqueHandle<X509, X509_free>;
using X509StackPtr = UniqueHandle<STACK_OF(X509), FreeCertificateStack>;
using X509StorePtr = UniqueHandle<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = UniqueHandle<X509_STORE_CTX, X509_STORE_CTX_free>;
using EvpPkeyPtr = UniqueHandle<EVP_PKEY, EVP_PKEY_free>;

}  // namespace

struct TlsEngineCredentials {
    SslCtxPtr ctx;
    bool verify = true;
};

struct TlsEngineContext {
    SslPtr ssl;
    BIO* rbio = nullptr;  // owned by ssl
    BIO* wbio = nullptr;  // owned by ssl
    bool established = false;
};

struct TlsServerCertificate {
    X509Ptr leaf;
    X509StackPtr chain;
};

void TlsServerCertificateFree::operator()(TlsServerCertificate* cert) const { delete cert; }

namespace {

// Worst expansion of one sealed piece: MAC, padding, explicit IV, and the empty record
// OpenSSL puts in front of each CBC record of TLS 1.0.
constexpr uint32_t kTrailerRoom = 512;

// Length of the first whole record in data; 0 while incomplete. A header that is no TLS
// record header yields everything, so that the engine itself reports the fault.
size_t FirstRecordLength(const uint8_t* data, size_t length) {
    if (length < kTlsRecordHeader) {
        if (length >= 1 && !IsTlsRecordType(data[0])) return length;
        if (length >= 2 && data[1] != 3) return length;
        return 0;
    }
    if (!IsTlsRecordType(data[0]) || data[1] != 3) return length;
    size_t body = (static_cast<size_t>(data[3]) << 8) | data[4];
    if (body > kTlsMaxPlaintext + kTlsMaxExpansion) return length;
    return length >= kTlsRecordHeader + body ? kTlsRecordHeader + body : 0;
}

std::string OpenSslReason(unsigned long err) {
    if (err == 0) return std::string();
    const char* reason = ERR_reason_error_string(err);
    if (reason) return reason;
    char buf[256];
    ERR_error_string_n(err, buf, sizeof buf);
    return buf;
}

SECURITY_STATUS Fail(SECURITY_STATUS status, const std::string& detail) {
    SetSecurityStatusDetail(static_cast<uint32_t>(status), detail);
    return status;
}

// An OpenSSL certificate verification result as a status, with its reason recorded.
SECURITY_STATUS StatusFromVerifyResult(long verifyResult) {
    SECURITY_STATUS status;
    switch (verifyResult) {
        case X509_V_OK: return SEC_E_OK;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            status = SEC_E_UNTRUSTED_ROOT;
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
        case X509_V_ERR_EMAIL_MISMATCH:
            status = SEC_E_WRONG_PRINCIPAL;
            break;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            status = SEC_E_CERT_EXPIRED;
            break;
        case X509_V_ERR_INVALID_PURPOSE:
            status = SEC_E_CERT_WRONG_USAGE;
            break;
        case X509_V_ERR_CERT_REVOKED:
            status = CRYPT_E_REVOKED;
            break;
        case X509_V_ERR_UNABLE_TO_GET_CRL:
        case X509_V_ERR_CRL_HAS_EXPIRED:
        case X509_V_ERR_CRL_NOT_YET_VALID:
            status = CRYPT_E_REVOCATION_OFFLINE;
            break;
        default:
            status = SEC_E_CERT_UNKNOWN;
            break;
    }
    return Fail(status, X509_verify_cert_error_string(verifyResult));
}

// Status for a failed handshake, read, or write, with what OpenSSL found as the detail.
SECURITY_STATUS EngineFailure(SSL* ssl, int sslError, SECURITY_STATUS fallback) {
    unsigned long err = ERR_peek_error();
    int reason = ERR_GET_REASON(err);
    SECURITY_STATUS status = fallback;
    std::string detail = OpenSslReason(err);
    if (ssl && reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        long vr = SSL_get_verify_result(ssl);
        ERR_clear_error();
        if (vr != X509_V_OK) return StatusFromVerifyResult(vr);
        return Fail(SEC_E_CERT_UNKNOWN, detail);
    }
    switch (reason) {
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_NO_SHARED_CIPHER:
        case SSL_R_NO_CIPHERS_AVAILABLE:
        case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        case SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY:
        case SSL_R_NO_SUITABLE_KEY_SHARE:
        case SSL_R_UNSUPPORTED_SSL_VERSION:
            status = SEC_E_ALGORITHM_MISMATCH;
            break;
        case SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC:
            status = SEC_E_MESSAGE_ALTERED;
            break;
        default:
            if (sslError == SSL_ERROR_SYSCALL && err == 0) {
                status = SEC_E_INTERNAL_ERROR;
                detail = "unexpected end of TLS input";
            }
            break;
    }
    ERR_clear_error();
    return Fail(status, detail.empty() ? "TLS library error" : detail);
}

std::vector<uint8_t> DrainOutput(BIO* wbio) {
    std::vector<uint8_t> out;
    size_t pending = BIO_ctrl_pending(wbio);
    if (pending == 0) return out;
    out.resize(pending);
    int n = BIO_read(wbio, out.data(), static_cast<int>(pending));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool FeedInput(TlsEngineContext* c, const uint8_t* data, size_t length) {
    return length == 0 || BIO_write(c->rbio, data, static_cast<int>(length)) == static_cast<int>(length);
}

// The name the certificate must carry: an IP literal is matched against the
// certificate's addresses, anything else as a host name. False when it cannot be set.
bool ExpectServerName(X509_VERIFY_PARAM* param, const std::string& name, bool& isAddress) {
    isAddress = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    if (isAddress) return true;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1;
}

// Applies the server name to the new session; IP literals are not sent as SNI.
bool SetTargetName(SSL* ssl, const std::string& target) {
    bool isAddress = false;
    if (!ExpectServerName(SSL_get0_param(ssl), target, isAddress)) return false;
    return isAddress || SSL_set_tlsext_host_name(ssl, target.c_str()) == 1;
}

struct ProtocolBit {
    uint32_t bit;
    int version;
};

const ProtocolBit kProtocolBits[] = {
    {SP_PROT_TLS1_0_CLIENT, TLS1_VERSION},
    {SP_PROT_TLS1_1_CLIENT, TLS1_1_VERSION},
    {SP_PROT_TLS1_2_CLIENT, TLS1_2_VERSION},
    {SP_PROT_TLS1_3_CLIENT, TLS1_3_VERSION},
};

uint32_t CipherAlgorithm(int nid) {
    switch (nid) {
        case NID_aes_128_gcm:
        case NID_aes_128_cbc:
        case NID_aes_128_ccm:
            return CALG_AES_128;
        case NID_aes_256_gcm:
        case NID_aes_256_cbc:
        case NID_aes_256_ccm:
            return CALG_AES_256;
        case NID_des_ede3_cbc: return CALG_3DES;
        case NID_des_cbc: return CALG_DES;
        case NID_rc2_cbc: return CALG_RC2;
        case NID_rc4: return CALG_RC4;
        case NID_chacha20_poly1305: return CALG_CHACHA20_LOCAL;
        default: return 0;
    }
}

void HashAlgorithm(int nid, uint32_t* alg, uint32_t* bits) {
    switch (nid) {
        case NID_md5: *alg = CALG_MD5; *bits = 128; break;
        case NID_sha1: *alg = CALG_SHA1; *bits = 160; break;
        case NID_sha256: *alg = CALG_SHA_256; *bits = 256; break;
        case NID_sha384: *alg = CALG_SHA_384; *bits = 384; break;
        case NID_sha512: *alg = CALG_SHA_512; *bits = 512; break;
        default: *alg = 0; *bits = 0; break;
    }
}

}  // namespace


// TLS 1.3 came with the library's 1.1.1 release.
bool EngineOffersTls13() { return OpenSSL_version_num() >= 0x10101000L; }

// The library loaded at run time, which may be newer than the headers built against.
std::string EngineLibraryVersion() { return OpenSSL_version(OPENSSL_VERSION); }

SECURITY_STATUS QueryTlsMaxToken(uint32_t* maxToken) {
    *maxToken = kTlsMaxToken;
    return SEC_E_OK;
}

namespace {

// What a client context is made of, read from either credential description.
struct ClientContextChoice {
    int minVersion = 0;
    int maxVersion = 0;
    bool explicitRange = false;
    bool verify = true;
    bool operator==(const ClientContextChoice&) const = default;
};

// SEC_E_OK, or the status with what is wrong in *problem.
SECURITY_STATUS ReadClientContextChoice(const SCHANNEL_CRED* older, const SCH_CREDENTIALS* newer,
                                        ClientContextChoice* choice, const char** problem) {
    *problem = "";
    if (!older && !newer) return SEC_E_INVALID_PARAMETER;
    uint32_t flags;
    uint32_t enabled;
    if (newer) {
        if (newer->dwVersion != SCH_CREDENTIALS_VERSION) return SEC_E_INVALID_PARAMETER;
        uint32_t disabled = newer->cTlsParameters && newer->pTlsParameters
                                ? newer->pTlsParameters[0].grbitDisabledProtocols
                                : 0;
        enabled = (SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT) &
                  ~disabled;
        // Disabling only the long-dead versions leaves the library's own choice in force.
        choice->explicitRange = (disabled & (SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT |
                                             SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) != 0;
        flags = newer->dwFlags;
    } else {
        if (older->dwVersion != SCHANNEL_CRED_VERSION) return SEC_E_INVALID_PARAMETER;
        enabled = older->grbitEnabledProtocols;
        choice->explicitRange = true;
        flags = older->dwFlags;
        if ((enabled & (SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT |
                        SP_PROT_TLS1_3_CLIENT)) == 0) {
            *problem = (enabled & SP_PROT_SSL3_CLIENT) ? "SSL 3.0 is not available in this TLS library"
                                                       : "no TLS version enabled";
            return SEC_E_ALGORITHM_MISMATCH;
        }
    }
    choice->minVersion = 0;
    choice->maxVersion = 0;
    for (const ProtocolBit& p : kProtocolBits) {
        if (!(enabled & p.bit)) continue;
        if (!choice->minVersion) choice->minVersion = p.version;
        choice->maxVersion = p.version;
    }
    if (!choice->minVersion) {
        *problem = "no TLS version enabled";
        return SEC_E_ALGORITHM_MISMATCH;
    }
    choice->verify = !(flags & SCH_CRED_MANUAL_CRED_VALIDATION);
    return SEC_E_OK;
}

// The context, or null with the status and what failed; nothing is recorded here, so
// that the warm-up thread can call it.
SslCtxPtr MakeClientContext(const ClientContextChoice& choice, SECURITY_STATUS* status, std::string* detail) {
    SslCtxPtr owned(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* ctx = owned.get();
    if (!ctx) {
        *status = SEC_E_INSUFFICIENT_MEMORY;
        *detail = OpenSslReason(ERR_get_error());
        ERR_clear_error();
        return nullptr;
    }
    bool ok = true;
    if (choice.explicitRange) {
        ok = SSL_CTX_set_min_proto_version(ctx, choice.minVersion) == 1 &&
             SSL_CTX_set_max_proto_version(ctx, choice.maxVersion) == 1;
        // TLS 1.0 and 1.1 need SHA-1 and MD5, which the default security level forbids.
        if (choice.minVersion < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx, 0);
    }
    if (ok && choice.verify) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        ok = SSL_CTX_set_default_verify_paths(ctx) == 1;
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    if (!ok) {
        *status = SEC_E_INTERNAL_ERROR;
        *detail = OpenSslReason(ERR_get_error());
        if (detail->empty()) *detail = "TLS library error";
        ERR_clear_error();
        return nullptr;
    }
    *status = SEC_E_OK;
    return owned;
}

// The one context made ahead of time, for the first credentials that describe it. Never
// destroyed: the run ends it (FinishTlsWarmUp) while the library is still there, and
// nothing of it may outlive the library's own clean-up at exit.
struct TlsWarmUp {
    std::mutex mutex;
    std::thread thread;
    ClientContextChoice choice;
    SslCtxPtr ctx;
};

TlsWarmUp& WarmUp() {
    static TlsWarmUp* warmUp = new TlsWarmUp;
    return *warmUp;
}

void JoinWarmUp(TlsWarmUp& w) {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        thread = std::move(w.thread);
    }
    if (thread.joinable()) thread.join();
}

// The context made ahead for exactly this choice, or null.
SslCtxPtr TakeWarmContext(const ClientContextChoice& choice) {
    TlsWarmUp& w = WarmUp();
    JoinWarmUp(w);
    std::lock_guard<std::mutex> lock(w.mutex);
    SslCtxPtr ctx = std::move(w.ctx);
    if (ctx && !(w.choice == choice)) ctx.reset();
    return ctx;
}

}  // namespace

void StartTlsWarmUp(const SCHANNEL_CRED* older, const SCH_CREDENTIALS* newer) {
    ClientContextChoice choice;
    const char* problem;
    if (ReadClientContextChoice(older, newer, &choice, &problem) != SEC_E_OK) return;
    TlsWarmUp& w = WarmUp();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.thread.joinable() || w.ctx) return;
    w.choice = choice;
    try {
        w.thread = std::thread([&w, choice] {
            SECURITY_STATUS status;
            std::string detail;
            SslCtxPtr ctx = MakeClientContext(choice, &status, &detail);
            // A failure is met again, and reported, when the credentials are made.
            std::lock_guard<std::mutex> done(w.mutex);
            w.ctx = std::move(ctx);
        });
    } catch (const std::system_error&) {
        // No second thread: the context is made with the credentials.
    }
}

void FinishTlsWarmUp() {
    TlsWarmUp& w = WarmUp();
    JoinWarmUp(w);
    std::lock_guard<std::mutex> lock(w.mutex);
    w.ctx.reset();  // not taken: the run never got as far as TLS
}

SECURITY_STATUS AcquireTlsCredentialsHandle(const SCHANNEL_CRED* older, const SCH_CREDENTIALS* newer,
                                            CredHandle* handle) {
    if (!handle) return SEC_E_INVALID_PARAMETER;
    ClientContextChoice choice;
    const char* problem;
    SECURITY_STATUS status = ReadClientContextChoice(older, newer, &choice, &problem);
    if (status != SEC_E_OK) return *problem ? Fail(status, problem) : status;
    SslCtxPtr ctx = TakeWarmContext(choice);
    if (!ctx) {
        std::string detail;
        ctx = MakeClientContext(choice, &status, &detail);
        if (!ctx) return Fail(status, detail);
    }
    handle->engine = new TlsEngineCredentials{std::move(ctx), choice.verify};
    return SEC_E_OK;
}

void FreeCredentialsHandle(CredHandle* handle) {
    if (!handle || !handle->engine) return;
    delete handle->engine;
    handle->engine = nullptr;
}

void DeleteSecurityContext(CtxtHandle* context) {
    if (!context || !context->engine) return;
    delete context->engine;  // its SSL object frees both BIOs
    context->engine = nullptr;
}

SECURITY_STATUS InitializeTlsContext(const CredHandle& cred, CtxtHandle* context, const char* target,
                                     uint32_t /*requestFlags*/, SecBuffer* input, std::vector<uint8_t>* output,
                                     uint32_t* returnedFlags) {
    output->clear();
    if (returnedFlags) *returnedFlags = 0;
    if (!cred.IsSet() || !context) return SEC_E_INVALID_HANDLE;
    TlsEngineContext* c = context->engine;
    if (!c) {
        std::string name = target ? target : "";
        if (cred.engine->verify && name.empty())
            return Fail(SEC_E_WRONG_PRINCIPAL, "no server name to check the certificate against");
        auto fresh = std::make_unique<TlsEngineContext>();
        fresh->ssl.reset(SSL_new(cred.engine->ctx.get()));
        BioPtr rbio(BIO_new(BIO_s_mem()));
        BioPtr wbio(NewTlsOutputBio());
        if (!fresh->ssl || !rbio || !wbio) {
            ERR_clear_error();
            return Fail(SEC_E_INSUFFICIENT_MEMORY, "cannot create a TLS session");
        }
        // An empty input BIO means "wait for more bytes", never end of stream.
        BIO_set_mem_eof_return(rbio.get(), -1);
        fresh->rbio = rbio.release();
        fresh->wbio = wbio.release();
        SSL_set_bio(fresh->ssl.get(), fresh->rbio, fresh->wbio);
        SSL_set_connect_state(fresh->ssl.get());
        if (!name.empty() && !SetTargetName(fresh->ssl.get(), name)) {
            ERR_clear_error();
            return Fail(SEC_E_WRONG_PRINCIPAL, "server name not usable: " + name);
        }
        c = fresh.release();
        context->engine = c;
    }

    const uint8_t* in = input ? input[0].pvBuffer : nullptr;
    size_t inLength = input && in ? input[0].cbBuffer : 0;
    if (input) input[1] = SecBuffer{};
    size_t consumed = 0;
    bool fed = false;
    SECURITY_STATUS status;
    for (;;) {
        if (c->established && !SSL_in_init(c->ssl.get())) {
            status = SEC_E_OK;
            break;
        }
        ERR_clear_error();
        int rc = SSL_do_handshake(c->ssl.get());
        if (rc == 1) {
            c->established = true;
            status = SEC_E_OK;
            break;
        }
        int err = SSL_get_error(c->ssl.get(), rc);
        if (err != SSL_ERROR_WANT_READ) {
            status = EngineFailure(c->ssl.get(), err, SEC_E_ILLEGAL_MESSAGE);
            break;
        }
        size_t record = FirstRecordLength(in + consumed, inLength - consumed);
        if (record == 0) {
            status = (input && !fed) ? SEC_E_INCOMPLETE_MESSAGE : SEC_I_CONTINUE_NEEDED;
            break;
        }
        if (!FeedInput(c, in + consumed, record)) {
            status = Fail(SEC_E_INSUFFICIENT_MEMORY, "cannot buffer TLS input");
            break;
        }
        consumed += record;
        fed = true;
    }
    *output = DrainOutput(c->wbio);
    if (status < 0 && status != SEC_E_INCOMPLETE_MESSAGE) {
        // The alert that tells the server why we stopped.
        if (!output->empty() && returnedFlags) *returnedFlags |= ISC_RET_EXTENDED_ERROR;
        return status;
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        if (input) input[1] = SecBuffer{0, SECBUFFER_MISSING, nullptr};
        return status;
    }
    if (input && consumed < inLength)
        input[1] = SecBuffer{static_cast<uint32_t>(inLength - consumed), SECBUFFER_EXTRA, nullptr};
    return status;
}

SECURITY_STATUS QueryStreamSizes(const CtxtHandle& context, SecPkgContext_StreamSizes* sizes) {
    if (!context.IsSet() || !context.engine->established) return SEC_E_INVALID_HANDLE;
    sizes->cbHeader = kTlsRecordHeader;
    sizes->cbTrailer = kTrailerRoom;
    sizes->cbMaximumMessage = kTlsMaxPlaintext;
    sizes->cBuffers = 4;
    uint32_t block = 1;
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(context.engine->ssl.get())) {
        if (const EVP_CIPHER* evp = EVP_get_cipherbynid(SSL_CIPHER_get_cipher_nid(cipher)))
            block = static_cast<uint32_t>(EVP_CIPHER_get_block_size(evp));
    }
    sizes->cbBlockSize = block;
    return SEC_E_OK;
}

SECURITY_STATUS QueryConnectionInfo(const CtxtHandle& context, SecPkgContext_ConnectionInfo* info) {
    *info = SecPkgContext_ConnectionInfo{};
    if (!context.IsSet() || !context.engine->established) return SEC_E_INVALID_HANDLE;
    SSL* ssl = context.engine->ssl.get();
    switch (SSL_version(ssl)) {
        case SSL3_VERSION: info->dwProtocol = SP_PROT_SSL3_CLIENT; break;
        case TLS1_VERSION: info->dwProtocol = SP_PROT_TLS1_0_CLIENT; break;
        case TLS1_1_VERSION: info->dwProtocol = SP_PROT_TLS1_1_CLIENT; break;
        case TLS1_2_VERSION: info->dwProtocol = SP_PROT_TLS1_2_CLIENT; break;
        case TLS1_3_VERSION: info->dwProtocol = SP_PROT_TLS1_3_CLIENT; break;
        default: info->dwProtocol = 0; break;
    }
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
    if (!cipher) return SEC_E_INVALID_HANDLE;
    info->aiCipher = CipherAlgorithm(SSL_CIPHER_get_cipher_nid(cipher));
    info->dwCipherStrength = static_cast<uint32_t>(SSL_CIPHER_get_bits(cipher, nullptr));

    // AEAD suites have no record MAC; their hash is the one of the key schedule.
    int hashNid = SSL_CIPHER_get_digest_nid(cipher);
    if (hashNid == NID_undef) {
        if (const EVP_MD* md = SSL_CIPHER_get_handshake_digest(cipher)) hashNid = EVP_MD_get_type(md);
    }
    HashAlgorithm(hashNid, &info->aiHash, &info->dwHashStrength);

    int kx = SSL_CIPHER_get_kx_nid(cipher);
    EVP_PKEY* peerKey = nullptr;
    EvpPkeyPtr owned(SSL_get_peer_tmp_key(ssl, &peerKey) == 1 ? peerKey : nullptr);
    EVP_PKEY* tmp = owned.get();
    if (kx == NID_kx_ecdhe || kx == NID_kx_ecdhe_psk) {
        info->aiExch = CALG_ECDH_EPHEM;
    } else if (kx == NID_kx_dhe || kx == NID_kx_dhe_psk) {
        info->aiExch = CALG_DH_EPHEM;
    } else if (kx == NID_kx_rsa || kx == NID_kx_rsa_psk) {
        info->aiExch = CALG_RSA_KEYX;
        if (X509* peer = SSL_get0_peer_certificate(ssl)) {
            if (EVP_PKEY* key = X509_get0_pubkey(peer)) info->dwExchStrength = EVP_PKEY_get_bits(key);
        }
    } else if (kx == NID_kx_any && tmp) {
        info->aiExch = EVP_PKEY_get_base_id(tmp) == EVP_PKEY_DH ? CALG_DH_EPHEM : CALG_ECDH_EPHEM;
    }
    if (tmp && (info->aiExch == CALG_ECDH_EPHEM || info->aiExch == CALG_DH_EPHEM))
        info->dwExchStrength = static_cast<uint32_t>(EVP_PKEY_get_bits(tmp));
    return SEC_E_OK;
}

SECURITY_STATUS QueryRemoteCertificate(const CtxtHandle& context, TlsServerCertificatePtr* cert) {
    cert->reset();
    if (!context.IsSet() || !context.engine->established) return SEC_E_INVALID_HANDLE;
    SSL* ssl = context.engine->ssl.get();
    X509* leaf = SSL_get1_peer_certificate(ssl);
    if (!leaf) return Fail(SEC_E_CERT_UNKNOWN, "the server sent no certificate");
    auto out = std::make_unique<TlsServerCertificate>();
    out->leaf.reset(leaf);
    out->chain.reset(sk_X509_new_null());
    if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl)) {
        for (int i = 0; i < sk_X509_num(chain); ++i) {
            X509* x = sk_X509_value(chain, i);
            // Only a reference taken here may be given back.
            if (X509_up_ref(x) != 1) continue;
            if (!sk_X509_push(out->chain.get(), x)) X509_free(x);
        }
    }
    cert->reset(out.release());
    return SEC_E_OK;
}

std::string CertificateSubject(const TlsServerCertificate& cert) {
    if (!cert.leaf) return std::string();
    UniqueHandle<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
    if (!out) return std::string();
    // UTF-8 as it is, no escapes for its bytes: the report escapes what JSON needs.
    const unsigned long flags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
    if (X509_NAME_print_ex(out.get(), X509_get_subject_name(cert.leaf.get()), 0, flags) < 0)
        return std::string();
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    return n > 0 && data ? std::string(data, static_cast<size_t>(n)) : std::string();
}

SECURITY_STATUS EncryptMessage(const CtxtHandle& context, SecBuffer* buffers) {
    return EncryptMessageFrom(context, buffers[1].pvBuffer, buffers);
}

SECURITY_STATUS EncryptMessageFrom(const CtxtHandle& context, const uint8_t* plaintext, SecBuffer* buffers) {
    if (!context.IsSet() || !context.engine->established) return SEC_E_INVALID_HANDLE;
    SecBuffer& header = buffers[0];
    SecBuffer& data = buffers[1];
    SecBuffer& trailer = buffers[2];
    if (data.pvBuffer != header.pvBuffer + header.cbBuffer ||
        trailer.pvBuffer != data.pvBuffer + data.cbBuffer)
        return SEC_E_INVALID_PARAMETER;
    size_t capacity = size_t{header.cbBuffer} + data.cbBuffer + trailer.cbBuffer;
    TlsEngineContext* c = context.engine;
    // The record may land over its own plaintext: the engine has read it before it writes.
    if (!OfferTlsOutput(c->wbio, header.pvBuffer, capacity)) {
        (void)DrainOutput(c->wbio);
        return Fail(SEC_E_ENCRYPT_FAILURE, "sealed record does not fit the stream sizes");
    }
    bool written = true;
    if (data.cbBuffer > 0) {
        ERR_clear_error();
        size_t count = 0;
        written = SSL_write_ex(c->ssl.get(), plaintext, data.cbBuffer, &count) == 1 && count == data.cbBuffer;
    }
    size_t sealed = 0;
    bool whole = TakeTlsOutput(c->wbio, &sealed);
    if (!written) {
        int err = SSL_get_error(c->ssl.get(), 0);
        return EngineFailure(c->ssl.get(), err, SEC_E_ENCRYPT_FAILURE);
    }
    if (!whole || (data.cbBuffer > 0 && sealed < kTlsRecordHeader + data.cbBuffer)) {
        (void)DrainOutput(c->wbio);
        return Fail(SEC_E_ENCRYPT_FAILURE, "sealed record does not fit the stream sizes");
    }
    if (sealed == 0) {
        header.cbBuffer = 0;
        trailer.cbBuffer = 0;
        return SEC_E_OK;
    }
    header.cbBuffer = kTlsRecordHeader;
    trailer.cbBuffer = static_cast<uint32_t>(sealed - kTlsRecordHeader - data.cbBuffer);
    return SEC_E_OK;
}

SECURITY_STATUS DecryptMessage(const CtxtHandle& context, SecBuffer* buffers) {
    if (!context.IsSet() || !context.engine->established) return SEC_E_INVALID_HANDLE;
    TlsEngineContext* c = context.engine;
    uint8_t* in = buffers[0].pvBuffer;
    size_t length = buffers[0].cbBuffer;
    for (int i = 1; i < 4; ++i) buffers[i] = SecBuffer{};
    size_t record = FirstRecordLength(in, length);
    if (record == 0) {
        buffers[1] = SecBuffer{0, SECBUFFER_MISSING, nullptr};
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    if (!FeedInput(c, in, record)) return Fail(SEC_E_INSUFFICIENT_MEMORY, "cannot buffer TLS input");

    // One record never holds more plaintext than this.
    uint8_t plain[kTlsMaxPlaintext + 256];
    size_t total = 0;
    SECURITY_STATUS status = SEC_E_OK;
    for (;;) {
        ERR_clear_error();
        size_t n = 0;
        if (SSL_read_ex(c->ssl.get(), plain + total, sizeof plain - total, &n) == 1) {
            total += n;
            if (total == sizeof plain) break;
            continue;
        }
        int err = SSL_get_error(c->ssl.get(), 0);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) break;
        if (err == SSL_ERROR_ZERO_RETURN) {
            status = SEC_I_CONTEXT_EXPIRED;
            break;
        }
        return EngineFailure(c->ssl.get(), err, SEC_E_DECRYPT_FAILURE);
    }
    // Whatever the engine did not consume stays in the BIO; it can only be a record
    // fragment we never fed, so there is none.
    buffers[0] = SecBuffer{kTlsRecordHeader, SECBUFFER_STREAM_HEADER, in};
    if (length > record)
        buffers[3] = SecBuffer{static_cast<uint32_t>(length - record), SECBUFFER_EXTRA, in + record};
    if (status != SEC_E_OK) return status;
    if (total == 0) {
        // A record without application data (a session ticket, a key update, a
        // renegotiation request, an empty fragment): the caller lets the handshake
        // logic look at what follows, as after a renegotiation request.
        return SEC_I_RENEGOTIATE;
    }
    if (total > record - kTlsRecordHeader) return Fail(SEC_E_DECRYPT_FAILURE, "record shorter than its plaintext");
    std::memcpy(in + kTlsRecordHeader, plain, total);
    buffers[1] = SecBuffer{static_cast<uint32_t>(total), SECBUFFER_DATA, in + kTlsRecordHeader};
    buffers[2] = SecBuffer{static_cast<uint32_t>(record - kTlsRecordHeader - total), SECBUFFER_STREAM_TRAILER,
                           in + kTlsRecordHeader + total};
    return SEC_E_OK;
}

SECURITY_STATUS VerifyCertificateChain(const TlsServerCertificate& cert, const std::string& serverName,
                                       bool checkRevocation) {
    if (serverName.empty()) return Fail(SEC_E_WRONG_PRINCIPAL, "no server name to check the certificate against");
    X509StorePtr ownedStore(X509_STORE_new());
    X509StoreCtxPtr ownedCtx(X509_STORE_CTX_new());
    X509_STORE* store = ownedStore.get();
    X509_STORE_CTX* ctx = ownedCtx.get();
    SECURITY_STATUS status = SEC_E_OK;
    if (!store || !ctx || X509_STORE_set_default_paths(store) != 1 ||
        X509_STORE_CTX_init(ctx, store, cert.leaf.get(), cert.chain.get()) != 1 ||
        X509_STORE_CTX_set_default(ctx, "ssl_server") != 1) {
        status = Fail(SEC_E_INTERNAL_ERROR, OpenSslReason(ERR_peek_error()));
    } else {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        bool isAddress = false;
        if (checkRevocation) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        // A name that cannot be set would leave any certificate acceptable.
        if (!ExpectServerName(param, serverName, isAddress))
            status = Fail(SEC_E_WRONG_PRINCIPAL, "server name not usable: " + serverName);
        else if (X509_verify_cert(ctx) != 1)
            status = StatusFromVerifyResult(X509_STORE_CTX_get_error(ctx));
    }
    ERR_clear_error();
    return status;
}
