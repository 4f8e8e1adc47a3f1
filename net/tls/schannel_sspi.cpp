#include "net/tls/schannel_sspi.h"

#define SECURITY_WIN32
// The newer credential description (SCH_CREDENTIALS) is declared only with this.
#define SCHANNEL_USE_BLACKLISTS
#include <windows.h>
#include <wincrypt.h>
#include <subauth.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <cstdio>
#include <cstring>

#include "net/tls/chain_policy.h"
#include "platform/sec_status.h"

namespace schannel {

struct Credentials {
    CredHandle handle{};
};

struct Context {
    CtxtHandle handle{};
    bool created = false;
};

namespace {

constexpr DWORD kClientProtocols = SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT |
                                   SP_PROT_TLS1_2_CLIENT | SP_PROT_SSL3_CLIENT;

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// The decision's own names carry the system's values.
static_assert(chain_policy::kNotTimeValid == CERT_TRUST_IS_NOT_TIME_VALID);
static_assert(chain_policy::kRevoked == CERT_TRUST_IS_REVOKED);
static_assert(chain_policy::kNotSignatureValid == CERT_TRUST_IS_NOT_SIGNATURE_VALID);
static_assert(chain_policy::kNotValidForUsage == CERT_TRUST_IS_NOT_VALID_FOR_USAGE);
static_assert(chain_policy::kUntrustedRoot == CERT_TRUST_IS_UNTRUSTED_ROOT);
static_assert(chain_policy::kCyclic == CERT_TRUST_IS_CYCLIC);
static_assert(chain_policy::kPartialChain == CERT_TRUST_IS_PARTIAL_CHAIN);
static_assert(chain_policy::kSelfSigned == CERT_TRUST_IS_SELF_SIGNED);
static_assert(chain_policy::kPolicyExpired == static_cast<DWORD>(CERT_E_EXPIRED));
static_assert(chain_policy::kPolicyUntrustedRoot == static_cast<DWORD>(CERT_E_UNTRUSTEDROOT));
static_assert(chain_policy::kPolicyChaining == static_cast<DWORD>(CERT_E_CHAINING));
static_assert(chain_policy::kPolicyNameMismatch == static_cast<DWORD>(CERT_E_CN_NO_MATCH));
static_assert(chain_policy::kPolicyWrongUsage == static_cast<DWORD>(CERT_E_WRONG_USAGE));
static_assert(chain_policy::kPolicyBadSignature == static_cast<DWORD>(TRUST_E_CERT_SIGNATURE));
static_assert(chain_policy::kPolicyRevoked == static_cast<DWORD>(CRYPT_E_REVOKED));
static_assert(chain_policy::kPolicyRevocationOffline == static_cast<DWORD>(CRYPT_E_REVOCATION_OFFLINE));

// The chain and the policy's verdict as the status the handshake reports when Schannel
// validates by itself; what was found is kept as the detail.
long HandshakeStatusFor(PCCERT_CHAIN_CONTEXT chain, DWORD policyError) {
    chain_policy::ChainFacts facts;
    facts.errorStatus = chain->TrustStatus.dwErrorStatus;
    facts.policyError = policyError;
    if (chain->cChain > 0 && chain->rgpChain[chain->cChain - 1]) {
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[chain->cChain - 1];
        facts.elements = simple->cElement;
        if (simple->cElement > 0 && simple->rgpElement[simple->cElement - 1])
            facts.lastElementInfo = simple->rgpElement[simple->cElement - 1]->TrustStatus.dwInfoStatus;
    }
    const long status = chain_policy::ChainStatus(facts);
    if (status == SEC_E_OK) return status;
    char detail[128];
    std::snprintf(detail, sizeof detail,
                  "certificate chain policy error 0x%08lX, trust status 0x%08lX, %lu certificate(s)",
                  static_cast<unsigned long>(policyError),
                  static_cast<unsigned long>(facts.errorStatus),
                  static_cast<unsigned long>(facts.elements));
    SetSecurityStatusDetail(static_cast<uint32_t>(status), detail);
    return status;
}

// A chain call that failed never reads as a passed check, whatever the last error says.
long ChainCallFailure() {
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<long>(HRESULT_FROM_WIN32(error)) : static_cast<long>(SEC_E_CERT_UNKNOWN);
}

}  // namespace

long AcquireCredentials(ProtocolForm form, uint32_t protocols, Credentials** out) {
    // The certificate is judged by VerifyServer, the same way on every system; the
    // client never offers a certificate of its own.
    const DWORD flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    SCHANNEL_CRED older{};
    TLS_PARAMETERS parameters{};
    SCH_CREDENTIALS newer{};
    void* description;
    if (form == ProtocolForm::Disabled) {
        parameters.grbitDisabledProtocols = protocols;
        newer.dwVersion = SCH_CREDENTIALS_VERSION;
        newer.dwFlags = flags;
        newer.cTlsParameters = 1;
        newer.pTlsParameters = &parameters;
        description = &newer;
    } else {
        older.dwVersion = SCHANNEL_CRED_VERSION;
        older.grbitEnabledProtocols = protocols & (kClientProtocols | SP_PROT_TLS1_3_CLIENT);
        older.dwFlags = flags;
        description = &older;
    }
    auto* credentials = new Credentials;
    TimeStamp expiry;
    SECURITY_STATUS status =
        AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                  nullptr, description, nullptr, nullptr, &credentials->handle, &expiry);
    if (status != SEC_E_OK) {
        delete credentials;
        return status;
    }
    *out = credentials;
    return SEC_E_OK;
}

void FreeCredentials(Credentials* credentials) {
    if (!credentials) return;
    FreeCredentialsHandle(&credentials->handle);
    delete credentials;
}

long InitializeContext(Credentials* credentials, Context** context, const char* target,
                       uint32_t requestFlags, void* input, std::vector<uint8_t>* output,
                       uint32_t* returnedFlags) {
    output->clear();
    if (returnedFlags) *returnedFlags = 0;
    const bool first = *context == nullptr;
    if (first) *context = new Context;
    Context* c = *context;

    SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, static_cast<SecBuffer*>(input)};
    ULONG attributes = 0;
    TimeStamp expiry;
    SECURITY_STATUS status = InitializeSecurityContextA(
        &credentials->handle, c->created ? &c->handle : nullptr,
        const_cast<char*>(first && target && *target ? target : nullptr),
        requestFlags | ISC_REQ_ALLOCATE_MEMORY, 0, 0, input ? &inDesc : nullptr, 0,
        &c->handle, &outDesc, &attributes, &expiry);
    if (!c->created && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                        status == SEC_I_INCOMPLETE_CREDENTIALS || status == SEC_E_INCOMPLETE_MESSAGE ||
                        (status < 0 && c->handle.dwLower != 0)))
        c->created = true;
    if (outBuffer.pvBuffer) {
        const auto* bytes = static_cast<const uint8_t*>(outBuffer.pvBuffer);
        output->assign(bytes, bytes + outBuffer.cbBuffer);
        FreeContextBuffer(outBuffer.pvBuffer);
    }
    if (returnedFlags) *returnedFlags = attributes;
    return status;
}

void DeleteContext(Context* context) {
    if (!context) return;
    if (context->created) DeleteSecurityContext(&context->handle);
    delete context;
}

long StreamSizes(Context* context, void* sizes) {
    return QueryContextAttributesA(&context->handle, SECPKG_ATTR_STREAM_SIZES, sizes);
}

long ConnectionInfo(Context* context, void* info) {
    return QueryContextAttributesA(&context->handle, SECPKG_ATTR_CONNECTION_INFO, info);
}

long Encrypt(Context* context, void* buffers) {
    SecBufferDesc desc{SECBUFFER_VERSION, 4, nullptr};
    SecBuffer four[4];
    std::memcpy(four, buffers, 3 * sizeof(SecBuffer));
    four[3] = SecBuffer{0, SECBUFFER_EMPTY, nullptr};
    four[0].BufferType = SECBUFFER_STREAM_HEADER;
    four[1].BufferType = SECBUFFER_DATA;
    four[2].BufferType = SECBUFFER_STREAM_TRAILER;
    desc.pBuffers = four;
    const SECURITY_STATUS status = EncryptMessage(&context->handle, 0, &desc, 0);
    std::memcpy(buffers, four, 3 * sizeof(SecBuffer));
    return status;
}

long Decrypt(Context* context, void* buffers) {
    SecBuffer* b = static_cast<SecBuffer*>(buffers);
    b[0].BufferType = SECBUFFER_DATA;
    for (int i = 1; i < 4; ++i) b[i] = SecBuffer{0, SECBUFFER_EMPTY, nullptr};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
    return DecryptMessage(&context->handle, &desc, 0, nullptr);
}

long VerifyServer(Context* context, const std::string& serverName, bool checkRevocation) {
    if (serverName.empty()) return SEC_E_WRONG_PRINCIPAL;
    PCCERT_CONTEXT certificate = nullptr;
    SECURITY_STATUS status =
        QueryContextAttributesA(&context->handle, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (status != SEC_E_OK) return status;
    if (!certificate) return SEC_E_CERT_UNKNOWN;

    // Any one of the server-authentication usages suffices.
    static LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH),
                             const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                             const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 3;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    const DWORD chainFlags = checkRevocation ? CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT : 0;
    long result = SEC_E_OK;
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara,
                                 chainFlags, nullptr, &chain)) {
        result = ChainCallFailure();
    } else {
        std::wstring name = Wide(serverName);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = 0;
        ssl.pwszServerName = name.data();
        CERT_CHAIN_POLICY_PARA policyPara{};
        policyPara.cbSize = sizeof policyPara;
        policyPara.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS policyStatus{};
        policyStatus.cbSize = sizeof policyStatus;
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &policyStatus))
            result = ChainCallFailure();
        else
            result = HandshakeStatusFor(chain, policyStatus.dwError);
        CertFreeCertificateChain(chain);
    }
    CertFreeCertificateContext(certificate);
    return result;
}

std::string CertificateSubject(Context* context) {
    PCCERT_CONTEXT certificate = nullptr;
    if (QueryContextAttributesA(&context->handle, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK ||
        !certificate)
        return std::string();
    std::string subject;
    const DWORD type = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG | CERT_NAME_STR_COMMA_FLAG;
    const DWORD n = CertNameToStrW(certificate->dwCertEncodingType, &certificate->pCertInfo->Subject,
                                   type, nullptr, 0);
    if (n > 1) {
        std::wstring wide(n, L'\0');
        CertNameToStrW(certificate->dwCertEncodingType, &certificate->pCertInfo->Subject, type,
                       wide.data(), n);
        wide.resize(n - 1);
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
        if (size > 0) {
            subject.resize(static_cast<size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), subject.data(),
                                size, nullptr, nullptr);
        }
    }
    CertFreeCertificateContext(certificate);
    return subject;
}

}  // namespace schannel
