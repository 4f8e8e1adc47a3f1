// The TLS part of the security service on Windows: Schannel, reached through
// net/tls/schannel_sspi.h. The server's certificate is judged by the chain functions when
// the handshake completes, unless the credentials ask for manual validation.
#include "net/tls/engine.h"

#include <cstring>

#include "net/tls/schannel_sspi.h"
#include "net/tls/tls_records.h"
#include "platform/system.h"

struct TlsEngineCredentials {
    schannel::Credentials* credentials = nullptr;
    bool verify = true;
};

struct TlsEngineContext {
    schannel::Context* context = nullptr;
    std::string target;
    bool verify = true;
};

struct TlsServerCertificate {
    schannel::Context* context = nullptr;
};

void TlsServerCertificateFree::operator()(TlsServerCertificate* cert) const { delete cert; }

// Schannel has TLS 1.3 from Windows 11 (build 22000) and Windows Server 2022 (build 20348).
bool EngineOffersTls13() {
    const OsVersionInfo v = CurrentOsVersion();
    return v.productType == 1 ? v.buildNumber >= 22000 : v.buildNumber >= 20348;
}

std::string EngineLibraryVersion() {
    const OsVersionInfo v = CurrentOsVersion();
    return "Schannel (Windows " + std::to_string(v.major) + "." + std::to_string(v.minor) +
           " build " + std::to_string(v.buildNumber) + ")";
}

SECURITY_STATUS QueryTlsMaxToken(uint32_t* maxToken) {
    *maxToken = kTlsMaxToken;
    return SEC_E_OK;
}

SECURITY_STATUS AcquireTlsCredentialsHandle(const SCHANNEL_CRED* older, const SCH_CREDENTIALS* newer,
                                            CredHandle* handle) {
    if (!handle || (!older && !newer)) return SEC_E_INVALID_PARAMETER;
    schannel::ProtocolForm form;
    uint32_t protocols = 0;
    uint32_t flags = 0;
    if (newer) {
        if (newer->dwVersion != SCH_CREDENTIALS_VERSION) return SEC_E_INVALID_PARAMETER;
        form = schannel::ProtocolForm::Disabled;
        protocols = newer->cTlsParameters && newer->pTlsParameters
                        ? newer->pTlsParameters[0].grbitDisabledProtocols
                        : 0;
        flags = newer->dwFlags;
    } else {
        if (older->dwVersion != SCHANNEL_CRED_VERSION) return SEC_E_INVALID_PARAMETER;
        form = schannel::ProtocolForm::Enabled;
        protocols = older->grbitEnabledProtocols;
        flags = older->dwFlags;
    }
    schannel::Credentials* credentials = nullptr;
    const long status = schannel::AcquireCredentials(form, protocols, &credentials);
    if (status != SEC_E_OK) return status;
    handle->engine = new TlsEngineCredentials{credentials, !(flags & SCH_CRED_MANUAL_CRED_VALIDATION)};
    return SEC_E_OK;
}

void FreeCredentialsHandle(CredHandle* handle) {
    if (!handle || !handle->engine) return;
    schannel::FreeCredentials(handle->engine->credentials);
    delete handle->engine;
    handle->engine = nullptr;
}

void DeleteSecurityContext(CtxtHandle* context) {
    if (!context || !context->engine) return;
    schannel::DeleteContext(context->engine->context);
    delete context->engine;
    context->engine = nullptr;
}

SECURITY_STATUS InitializeTlsContext(const CredHandle& cred, CtxtHandle* context, const char* target,
                                     uint32_t requestFlags, SecBuffer* input, std::vector<uint8_t>* output,
                                     uint32_t* returnedFlags) {
    output->clear();
    if (returnedFlags) *returnedFlags = 0;
    if (!cred.IsSet() || !context) return SEC_E_INVALID_HANDLE;
    if (!context->engine) {
        const std::string name = target ? target : "";
        if (cred.engine->verify && name.empty()) return SEC_E_WRONG_PRINCIPAL;
        context->engine = new TlsEngineContext{nullptr, name, cred.engine->verify};
    }
    // Bytes that cannot start a TLS record (a plain-text server on a TLS port) end the
    // handshake at once, as Schannel does; some of its implementations would wait for a
    // record that never comes.
    if (input && input[0].cbBuffer > 0 && input[0].pvBuffer &&
        !IsTlsRecordType(input[0].pvBuffer[0]))
        return SEC_E_ILLEGAL_MESSAGE;
    TlsEngineContext* c = context->engine;
    const bool first = c->context == nullptr;
    SECURITY_STATUS status = schannel::InitializeContext(
        cred.engine->credentials, &c->context, first ? c->target.c_str() : nullptr, requestFlags,
        input, output, returnedFlags);
    if (status == SEC_E_OK && c->verify) {
        const long check = schannel::VerifyServer(c->context, c->target, false);
        if (check != 0) return static_cast<SECURITY_STATUS>(check);
    }
    return status;
}

SECURITY_STATUS QueryStreamSizes(const CtxtHandle& context, SecPkgContext_StreamSizes* sizes) {
    if (!context.IsSet() || !context.engine->context) return SEC_E_INVALID_HANDLE;
    return schannel::StreamSizes(context.engine->context, sizes);
}

SECURITY_STATUS QueryConnectionInfo(const CtxtHandle& context, SecPkgContext_ConnectionInfo* info) {
    if (!context.IsSet() || !context.engine->context) return SEC_E_INVALID_HANDLE;
    return schannel::ConnectionInfo(context.engine->context, info);
}

SECURITY_STATUS QueryRemoteCertificate(const CtxtHandle& context, TlsServerCertificatePtr* cert) {
    if (!context.IsSet() || !context.engine->context) return SEC_E_INVALID_HANDLE;
    cert->reset(new TlsServerCertificate{context.engine->context});
    return SEC_E_OK;
}

std::string CertificateSubject(const TlsServerCertificate& cert) {
    return cert.context ? schannel::CertificateSubject(cert.context) : std::string();
}

SECURITY_STATUS EncryptMessage(const CtxtHandle& context, SecBuffer* buffers) {
    if (!context.IsSet() || !context.engine->context) return SEC_E_INVALID_HANDLE;
    return schannel::Encrypt(context.engine->context, buffers);
}

void StartTlsWarmUp(const SCHANNEL_CRED*, const SCH_CREDENTIALS*) {}
void FinishTlsWarmUp() {}

SECURITY_STATUS EncryptMessageFrom(const CtxtHandle& context, const uint8_t* plaintext, SecBuffer* buffers) {
    // Schannel seals only in place.
    if (buffers[1].cbBuffer && plaintext != buffers[1].pvBuffer)
        std::memmove(buffers[1].pvBuffer, plaintext, buffers[1].cbBuffer);
    return EncryptMessage(context, buffers);
}

SECURITY_STATUS DecryptMessage(const CtxtHandle& context, SecBuffer* buffers) {
    if (!context.IsSet() || !context.engine->context) return SEC_E_INVALID_HANDLE;
    return schannel::Decrypt(context.engine->context, buffers);
}

SECURITY_STATUS VerifyCertificateChain(const TlsServerCertificate& cert, const std::string& serverName,
                                       bool checkRevocation) {
    if (serverName.empty()) return SEC_E_WRONG_PRINCIPAL;
    return static_cast<SECURITY_STATUS>(schannel::VerifyServer(cert.context, serverName, checkRevocation));
}
