// Byte-level transfer encodings: base64, quoted-printable and the "Q" encoded word.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Length of the base64 text of length bytes (oneLine: no CR LF).
size_t Base64EncodedLength(size_t length, bool oneLine);
// Writes exactly Base64EncodedLength(length, oneLine) bytes to out.
void Base64EncodeTo(const void* data, size_t length, bool oneLine, char* out);
std::string Base64Encode(const void* data, size_t length, bool oneLine);

std::string QuotedPrintableEncode(const std::string& bytes);

// The text itself when it needs no encoding and force is false; otherwise one
// "=?charset?q?...?=" word.
std::string EncodeWord(const std::string& text, const std::string& charset, bool force);

// Where an encoded word stands: unstructured text (a subject) or a display name or
// quoted parameter value, where only letters, digits and "!*+-/" may stay raw.
enum class WordUse { Text, Phrase };

// One "=?charset?q?...?=" word of the bytes.
std::string EncodeWordAs(const std::string& bytes, const std::string& charset, WordUse use);

// The text as encoded words of at most 75 characters each, never splitting a character
// of the charset; the first piece holds at most firstCap bytes, every further one at
// most furtherCap, and a rest of at most lastCap bytes goes into one last piece.
std::vector<std::string> EncodeWords(const std::string& text, const std::string& charset,
                                     WordUse use, size_t firstCap, size_t furtherCap,
                                     size_t lastCap = 0);
