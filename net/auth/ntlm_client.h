// The NTLM part of the security service: an NTLMv2 client after MS-NLMP, offering the
// operations the NTLM base class drives (package facts, credentials, the token exchange,
// release). Only the authentication itself is provided: no signing or sealing is
// negotiated, so no session key is exchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/auth/auth_crypto.h"
#include "platform/sec_status.h"

using NtlmBytes = std::vector<uint8_t>;

// The package's largest token, as the platform's NTLM package reports it.
constexpr uint32_t kNtlmMaxTokenSize = 2888;

// Negotiate flags (MS-NLMP 2.2.2.5).
constexpr uint32_t NTLMSSP_NEGOTIATE_UNICODE = 0x00000001;
constexpr uint32_t NTLM_NEGOTIATE_OEM = 0x00000002;
constexpr uint32_t NTLMSSP_REQUEST_TARGET = 0x00000004;
constexpr uint32_t NTLMSSP_NEGOTIATE_NTLM = 0x00000200;
constexpr uint32_t NTLMSSP_NEGOTIATE_ALWAYS_SIGN = 0x00008000;
constexpr uint32_t NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY = 0x00080000;
constexpr uint32_t NTLMSSP_NEGOTIATE_TARGET_INFO = 0x00800000;
constexpr uint32_t NTLMSSP_NEGOTIATE_VERSION = 0x02000000;
constexpr uint32_t NTLMSSP_NEGOTIATE_128 = 0x20000000;
constexpr uint32_t NTLMSSP_NEGOTIATE_56 = 0x80000000;

// The identity handed to the package (user, domain and password as 8-bit text).
struct NtlmIdentity {
    std::string user;
    std::string domain;
    std::string password;
};

// Credentials keep the NTLMv2 response key, never the password itself.
struct CNtlmCredentials {
    std::string user;
    std::string domain;
    Digest16 responseKey{};
    ~CNtlmCredentials();
};

struct CNtlmContext {
    enum class State { NegotiateSent, Done } state = State::NegotiateSent;
    NtlmBytes negotiate;  // kept for the message integrity code
};

// --- The security-service operations -----------------------------------------------

SECURITY_STATUS NtlmQueryPackageInfo(uint32_t* maxToken);
// No identity (the logged-on user's own credentials on other platforms) has no meaning
// here and fails with SEC_E_NO_CREDENTIALS.
SECURITY_STATUS NtlmAcquireCredentials(const NtlmIdentity* identity,
                                       std::unique_ptr<CNtlmCredentials>& credentials);
// First call: no context, no input; makes the context and the NEGOTIATE token and
// returns SEC_I_CONTINUE_NEEDED. Second call: the CHALLENGE token as input; writes the
// AUTHENTICATE token and returns SEC_E_OK. outputLength is the capacity on entry and
// the token length on return.
SECURITY_STATUS NtlmInitializeContext(const CNtlmCredentials& credentials,
                                      std::unique_ptr<CNtlmContext>& context,
                                      const uint8_t* input, uint32_t inputLength,
                                      uint8_t* output, uint32_t* outputLength);

// --- Pieces of the exchange, exposed for checking against published vectors --------

// Unicode form of 8-bit text: UTF-8 when the bytes are valid UTF-8, else Latin-1.
std::u16string NtlmWiden(const std::string& text, bool upperCase);

// NTOWFv2 = HMAC-MD5(MD4(UNICODE(password)), UNICODE(UPPER(user) + domain)).
bool NtOwfV2(const std::string& user, const std::string& domain, const std::string& password,
             Digest16& out);

struct NtlmV2Responses {
    NtlmBytes ntResponse;  // NTProofStr followed by the client blob
    NtlmBytes lmResponse;  // LMv2: HMAC-MD5 over both challenges, then the client challenge
    Digest16 ntProofStr{};
    Digest16 sessionBaseKey{};
};
// time is a FILETIME (100 ns since 1601); targetInfo is the AV-pair list ending with
// MsvAvEOL, as it goes into the blob.
bool ComputeNtlmV2(const Digest16& responseKey, const uint8_t serverChallenge[8],
                   const uint8_t clientChallenge[8], uint64_t time, const NtlmBytes& targetInfo,
                   NtlmV2Responses& out);

struct NtlmChallenge {
    uint32_t flags = 0;
    uint8_t serverChallenge[8] = {};
    NtlmBytes targetInfo;  // the server's AV pairs, always ending with MsvAvEOL
    bool hasTimestamp = false;
    uint64_t timestamp = 0;
};
// SEC_E_INVALID_TOKEN for anything that is not a well-formed CHALLENGE message.
SECURITY_STATUS ParseNtlmChallenge(const uint8_t* data, size_t length, NtlmChallenge& out);

NtlmBytes BuildNtlmNegotiate();
// The AUTHENTICATE message for the given challenge. When the server sent a timestamp,
// that time is used, the LM response is zero and a message integrity code is added.
SECURITY_STATUS BuildNtlmAuthenticate(const CNtlmCredentials& credentials,
                                      const NtlmBytes& negotiate, const uint8_t* challenge,
                                      size_t challengeLength, const uint8_t clientChallenge[8],
                                      uint64_t now, NtlmBytes& out);
