#include "net/auth/ntlm.h"

#include <cstring>

#include "net/auth/sasl_line.h"
#include "platform/sec_status.h"

std::string NtlmNegotiateLine(const uint8_t* token, uint32_t length) {
    return SaslLine(kNtlmCommand, token, length);
}

std::string NtlmAuthenticateLine(const uint8_t* token, uint32_t length) {
    return SaslLine("", token, length);
}

int NtlmChallengeToken(const std::string& reply, uint8_t* buffer, uint32_t capacity,
                       uint32_t* length) {
    const std::string token = DecodedPrompt(reply);
    if (token.size() >= capacity) return SEC_E_INSUFFICIENT_MEMORY;
    std::memcpy(buffer, token.data(), token.size());
    *length = static_cast<uint32_t>(token.size());
    return 0;
}
