// A server's NTLM challenge: parsed, and answered, whatever its bytes claim about the
// offsets and lengths inside it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_util.h"
#include "net/auth/ntlm_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NtlmChallenge parsed;
    const SECURITY_STATUS status = ParseNtlmChallenge(data, size, parsed);
    if (status == SEC_E_OK) {
        FUZZ_CHECK(parsed.targetInfo.size() >= 4);
    }

    static std::unique_ptr<CNtlmCredentials> credentials = [] {
        std::unique_ptr<CNtlmCredentials> made;
        NtlmIdentity identity{"user", "DOMAIN", "password"};
        NtlmAcquireCredentials(&identity, made);
        return made;
    }();
    if (!credentials) return 0;
    const uint8_t clientChallenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    NtlmBytes out;
    const SECURITY_STATUS built = BuildNtlmAuthenticate(*credentials, BuildNtlmNegotiate(), data, size,
                                                        clientChallenge, 133000000000000000ull, out);
    // Only a challenge the parser accepts may be answered.
    if (built == SEC_E_OK) FUZZ_CHECK(status == SEC_E_OK && !out.empty());
    return 0;
}
