// Message digests for the authentication mechanisms, computed by the platform's
// cryptography library (libcrypto, or BCrypt on Windows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Digest16 = std::array<uint8_t, 16>;

// Each returns false when the library cannot compute the digest; the thread's last error
// number is then set.
bool Md5(const void* data, size_t length, Digest16& out);
bool Md4(const void* data, size_t length, Digest16& out);
// HMAC-MD5 of RFC 2104.
bool HmacMd5(const void* key, size_t keyLength, const void* text, size_t textLength, Digest16& out);
bool HmacMd5(const std::string& key, const std::string& text, Digest16& out);

// 32 hexadecimal digits, lower case unless upperCase.
std::string HexDigest(const Digest16& digest, bool upperCase);
