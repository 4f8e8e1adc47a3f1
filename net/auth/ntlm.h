// The NTLM mechanism's lines over SMTP: the NEGOTIATE token goes with the AUTH command,
// the CHALLENGE comes in a 334 reply, the AUTHENTICATE token goes on a line of its own.
// The tokens themselves are made by the NTLM client (net/auth/ntlm_client.h).
#pragma once

#include <cstdint>
#include <string>

// The command word and mechanism before the first token: the part a trace may show.
inline const std::string kNtlmCommand = "AUTH NTLM ";

std::string NtlmNegotiateLine(const uint8_t* token, uint32_t length);
std::string NtlmAuthenticateLine(const uint8_t* token, uint32_t length);

// Copies the base64-decoded prompt of a 334 reply into buffer: 0, or
// SEC_E_INSUFFICIENT_MEMORY when the token does not stay shorter than capacity.
int NtlmChallengeToken(const std::string& reply, uint8_t* buffer, uint32_t capacity,
                       uint32_t* length);
