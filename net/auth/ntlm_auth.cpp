#include "net/auth/ntlm_auth.h"

#include <vector>

#include "net/auth/secret_wipe.h"

namespace {

bool IsGoing(SECURITY_STATUS s) {
    return s == SEC_E_OK || s == SEC_I_CONTINUE_NEEDED || s == SEC_I_COMPLETE_NEEDED ||
           s == SEC_I_COMPLETE_AND_CONTINUE;
}

}  // namespace

CNtlmAuth::CNtlmAuth() = default;

CNtlmAuth::~CNtlmAuth() { Release(); }

void CNtlmAuth::Release() {
    m_context.reset();
    m_credentials.reset();
    Wipe(m_identity.password);
    m_identity.user.clear();
    m_identity.domain.clear();
}

SECURITY_STATUS CNtlmAuth::Step(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                                uint32_t* outputLength, bool* done) {
    if (!m_credentials) {
        // An empty user would mean the logged-on user's own credentials elsewhere.
        SECURITY_STATUS acquired = NtlmAcquireCredentials(
            m_identity.user.empty() ? nullptr : &m_identity, m_credentials);
        if (acquired != SEC_E_OK) return acquired;
    }
    SECURITY_STATUS status =
        NtlmInitializeContext(*m_credentials, m_context, input, inputLength, output, outputLength);
    // Our package never asks for a completion step (SEC_I_COMPLETE_*), so none is made.
    if (!IsGoing(status)) return status;
    if (done != nullptr)
        *done = status != SEC_I_CONTINUE_NEEDED && status != SEC_I_COMPLETE_AND_CONTINUE;
    return status;
}

int CNtlmAuth::Authenticate(const std::string& user, const std::string& password) {
    // A transport may throw; the identity and context must not outlive the exchange.
    try {
        return Exchange(user, password);
    } catch (...) {
        Release();
        throw;
    }
}

int CNtlmAuth::Exchange(const std::string& user, const std::string& password) {
    Release();
    size_t slash = user.find('\\');
    if (slash != std::string::npos) {
        m_identity.domain = user.substr(0, slash);
        m_identity.user = user.substr(slash + 1);
    } else {
        m_identity.user = user;
    }
    m_identity.password = password;

    int result = NtlmQueryPackageInfo(&m_maxToken);
    if (result != SEC_E_OK) {
        Release();
        return result;
    }
    std::vector<uint8_t> received(m_maxToken), token(m_maxToken);

    bool done = false;
    uint32_t length = m_maxToken;
    result = Step(nullptr, 0, token.data(), &length, &done);
    if (IsGoing(result)) {
        int sent = SendNtlmNegotiate(token.data(), length);
        if (sent != 0) result = sent;
    }
    while (IsGoing(result) && !done) {
        uint32_t receivedLength = 0;
        int got = ReceiveNtlmChallenge(received.data(), m_maxToken, &receivedLength);
        if (got != 0) {
            result = got;
            break;
        }
        length = m_maxToken;
        result = Step(received.data(), receivedLength, token.data(), &length, &done);
        if (!IsGoing(result)) break;
        int sent = SendNtlmAuthenticate(token.data(), length);
        if (sent != 0) {
            result = sent;
            break;
        }
    }
    if (IsGoing(result)) result = 0;
    WipeBytes(token.data(), token.size());
    Release();
    return result;
}
