// Base64 (RFC 4648), the one encoder for MIME parts, encoded words and SASL lines.
#pragma once

#include <cstddef>
#include <string>

// Length of the base64 text of length bytes (oneLine: no CR LF).
size_t Base64EncodedLength(size_t length, bool oneLine);
// Writes exactly Base64EncodedLength(length, oneLine) bytes to out; lines of 76
// characters end with CR LF unless oneLine.
void Base64EncodeTo(const void* data, size_t length, bool oneLine, char* out);
std::string Base64Encode(const void* data, size_t length, bool oneLine);
