// Byte-level transfer encodings: base64, quoted-printable and the "Q" encoded word.
#pragma once

#include <cstddef>
#include <string>

// Length of the base64 text of length bytes (oneLine: no CR LF).
size_t Base64EncodedLength(size_t length, bool oneLine);
// Writes exactly Base64EncodedLength(length, oneLine) bytes to out.
void Base64EncodeTo(const void* data, size_t length, bool oneLine, char* out);
std::string Base64Encode(const void* data, size_t length, bool oneLine);

std::string QuotedPrintableEncode(const std::string& bytes);

// The text itself when it needs no encoding and force is false; otherwise one
// "=?charset?q?...?=" word.
std::string EncodeWord(const std::string& text, const std::string& charset, bool force);
