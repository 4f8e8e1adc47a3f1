// Byte-level transfer encodings: base64 (base/base64.h), quoted-printable and "Q" encoded words.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/base64.h"

std::string QuotedPrintableEncode(const std::string& bytes);

// Where an encoded word stands: unstructured text (a subject) or a display name or
// quoted parameter value, where only letters, digits and "!*+-/" may stay raw.
enum class WordUse { Text, Phrase };

// The longest encoded word RFC 2047 allows.
constexpr size_t kMaxEncodedWord = 75;

// The bytes (already in the charset) as "=?charset?q?...?=" words. Each word is at
// most 75 characters long when the charset label leaves room for a character (labels
// of up to 40 characters always do) and holds whole characters of the charset; where
// the bytes are not valid in the charset, or a character does not fit in a word, they
// are cut between bytes. For a stateful charset (ISO-2022-*, UTF-7) every word starts
// and ends in the initial state, so each reads on its own. The first piece holds at
// most firstCap bytes, every further one at most furtherCap, and a rest of at most
// lastCap bytes goes into one last piece. The first word is at most firstLength
// characters long (for the text before it on its line) where the label leaves room.
std::vector<std::string> EncodeWords(const std::string& text, const std::string& charset,
                                     WordUse use, size_t firstCap, size_t furtherCap,
                                     size_t lastCap = 0, size_t firstLength = kMaxEncodedWord);
