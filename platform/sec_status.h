// Security statuses (facility 9) with the numeric values of the Windows SEC_E_/SEC_I_
// constants, which the TLS and NTLM layers and the error reporting rely on.
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
using SECURITY_STATUS = long;  // the platform's own type, so that both declarations agree
#else
using SECURITY_STATUS = int32_t;
#endif

// Windows headers define the same names with the same values; whichever comes first stands.
#ifndef SEC_E_OK

constexpr SECURITY_STATUS SEC_E_OK = 0;
constexpr SECURITY_STATUS SEC_E_INSUFFICIENT_MEMORY = static_cast<int32_t>(0x80090300u);
constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = static_cast<int32_t>(0x80090301u);
constexpr SECURITY_STATUS SEC_E_UNSUPPORTED_FUNCTION = static_cast<int32_t>(0x80090302u);
constexpr SECURITY_STATUS SEC_E_TARGET_UNKNOWN = static_cast<int32_t>(0x80090303u);
constexpr SECURITY_STATUS SEC_E_INTERNAL_ERROR = static_cast<int32_t>(0x80090304u);
constexpr SECURITY_STATUS SEC_E_SECPKG_NOT_FOUND = static_cast<int32_t>(0x80090305u);
constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = static_cast<int32_t>(0x80090308u);
constexpr SECURITY_STATUS SEC_E_LOGON_DENIED = static_cast<int32_t>(0x8009030Cu);
constexpr SECURITY_STATUS SEC_E_UNKNOWN_CREDENTIALS = static_cast<int32_t>(0x8009030Du);
constexpr SECURITY_STATUS SEC_E_NO_CREDENTIALS = static_cast<int32_t>(0x8009030Eu);
constexpr SECURITY_STATUS SEC_E_MESSAGE_ALTERED = static_cast<int32_t>(0x8009030Fu);
constexpr SECURITY_STATUS SEC_E_OUT_OF_SEQUENCE = static_cast<int32_t>(0x80090310u);
constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr SECURITY_STATUS SEC_I_COMPLETE_NEEDED = 0x00090313;
constexpr SECURITY_STATUS SEC_I_COMPLETE_AND_CONTINUE = 0x00090314;
constexpr SECURITY_STATUS SEC_E_CONTEXT_EXPIRED = static_cast<int32_t>(0x80090317u);
constexpr SECURITY_STATUS SEC_I_CONTEXT_EXPIRED = 0x00090317;  // the peer's close notification
constexpr SECURITY_STATUS SEC_E_INCOMPLETE_MESSAGE = static_cast<int32_t>(0x80090318u);
constexpr SECURITY_STATUS SEC_E_INCOMPLETE_CREDENTIALS = static_cast<int32_t>(0x80090320u);
constexpr SECURITY_STATUS SEC_E_BUFFER_TOO_SMALL = static_cast<int32_t>(0x80090321u);
constexpr SECURITY_STATUS SEC_I_INCOMPLETE_CREDENTIALS = 0x00090320;
constexpr SECURITY_STATUS SEC_I_RENEGOTIATE = 0x00090321;
constexpr SECURITY_STATUS SEC_E_WRONG_PRINCIPAL = static_cast<int32_t>(0x80090322u);
constexpr SECURITY_STATUS SEC_E_TIME_SKEW = static_cast<int32_t>(0x80090324u);
constexpr SECURITY_STATUS SEC_E_UNTRUSTED_ROOT = static_cast<int32_t>(0x80090325u);
constexpr SECURITY_STATUS SEC_E_ILLEGAL_MESSAGE = static_cast<int32_t>(0x80090326u);
constexpr SECURITY_STATUS SEC_E_CERT_UNKNOWN = static_cast<int32_t>(0x80090327u);
constexpr SECURITY_STATUS SEC_E_CERT_EXPIRED = static_cast<int32_t>(0x80090328u);
constexpr SECURITY_STATUS SEC_E_ENCRYPT_FAILURE = static_cast<int32_t>(0x80090329u);
constexpr SECURITY_STATUS SEC_E_DECRYPT_FAILURE = static_cast<int32_t>(0x80090330u);
constexpr SECURITY_STATUS SEC_E_ALGORITHM_MISMATCH = static_cast<int32_t>(0x80090331u);
constexpr SECURITY_STATUS SEC_E_UNSUPPORTED_PREAUTH = static_cast<int32_t>(0x80090343u);
constexpr SECURITY_STATUS SEC_E_CERT_WRONG_USAGE = static_cast<int32_t>(0x80090349u);
constexpr SECURITY_STATUS SEC_E_INVALID_PARAMETER = static_cast<int32_t>(0x8009035Du);
// Revocation results of the certificate check (same facility).
constexpr SECURITY_STATUS CRYPT_E_REVOKED = static_cast<int32_t>(0x80092010u);
constexpr SECURITY_STATUS CRYPT_E_REVOCATION_OFFLINE = static_cast<int32_t>(0x80092013u);
#endif

// A platform error number carried as a failing status (HRESULT_FROM_WIN32 form).
inline SECURITY_STATUS StatusFromError(int error) {
    return error <= 0 ? error : static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFF));
}

// Our own text for a status, without line end. When the TLS engine recorded why the
// last status arose (for example a certificate verification reason), that reason is
// part of the text.
std::string SecurityStatusText(uint32_t status);

// The TLS engine records what it found behind the status it is about to return.
void SetSecurityStatusDetail(uint32_t status, const std::string& detail);
