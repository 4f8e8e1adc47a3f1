// Where a header text may be cut into encoded words without splitting a character of
// its charset, using the system's character converter.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The greatest cut in (start, cut] that falls between two characters of text[start..].
// When the converter does not know the charset or the bytes are not valid in it, cut
// itself (in UTF-8, a byte that starts no well-formed sequence counts as a character
// of its own); when even the first character reaches past cut, the end of that
// character, at most 8 bytes past cut.
size_t CharacterCut(const std::string& text, size_t start, size_t cut, const std::string& charset);

// Charsets whose byte meaning depends on escape sequences seen earlier (ISO-2022 family).
bool IsStatefulCharset(const std::string& charset);

// For a stateful charset: the text cut into pieces, each a complete sequence that
// starts and ends in the charset's initial (ASCII) state; every piece is as long as
// fits (bytes) allows, and holds at least one character. False when the converter
// cannot read the text in that charset.
bool SplitStatefulText(const std::string& text, const std::string& charset,
                       const std::function<bool(const std::string&, size_t index)>& fits,
                       std::vector<std::string>& pieces);
