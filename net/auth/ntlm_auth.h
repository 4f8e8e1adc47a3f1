// The NTLM client base class: runs the negotiate / challenge / authenticate exchange of
// the security service's NTLM package and leaves the carriage of the tokens to the three
// transport operations of the derived class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/auth/ntlm_client.h"
#include "platform/sec_status.h"

class CNtlmAuth {
public:
    CNtlmAuth();
    virtual ~CNtlmAuth();
    CNtlmAuth(const CNtlmAuth&) = delete;
    CNtlmAuth& operator=(const CNtlmAuth&) = delete;

    // user may be DOMAIN\user. 0 on success; otherwise a negative security status or
    // the non-zero result of a transport operation.
    int Authenticate(const std::string& user, const std::string& password);
    // One call of the package: input is the received token or none; outputLength is the
    // capacity on entry and the token length on return; done is set when no further
    // token is expected.
    SECURITY_STATUS Step(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                         uint32_t* outputLength, bool* done);
    // Deletes the context and frees the credentials, if present.
    void Release();

protected:
    virtual int SendNtlmNegotiate(const uint8_t* token, uint32_t length) = 0;
    virtual int ReceiveNtlmChallenge(uint8_t* buffer, uint32_t capacity, uint32_t* length) = 0;
    virtual int SendNtlmAuthenticate(const uint8_t* token, uint32_t length) = 0;

private:
    int Exchange(const std::string& user, const std::string& password);

    std::unique_ptr<CNtlmCredentials> m_credentials;
    std::unique_ptr<CNtlmContext> m_context;
    uint32_t m_maxToken = 0;
    // The identity Step acquires its credentials with; wiped by Release.
    NtlmIdentity m_identity;
};
