// The system's character converter (iconv, or Windows' code pages) behind
// mime/charset_cut.h and mime/text_charset.h, for charsets other than UTF-8. The
// sibling files charset_cut-posix.cpp and charset_cut-win32.cpp implement it.
#pragma once

#include <cstddef>
#include <string>

// CharacterCut for a charset that needs the converter (cut is within the text and
// after start).
size_t ConverterCharacterCut(const std::string& text, size_t start, size_t cut,
                             const std::string& charset);

enum class ConvertOutcome {
    Done,            // out holds the text in the charset
    UnknownCharset,  // the converter has no such charset
    NotInCharset,    // a character has no place in the charset; badAt says which
};

// Valid UTF-8 text written in charset, without any substitute for a character the
// charset lacks; for a stateful charset out ends in its initial (ASCII) state. On
// NotInCharset badAt is the offset in utf8 of the first character that could not be
// written.
ConvertOutcome ConvertFromUtf8(const std::string& utf8, const std::string& charset,
                               std::string& out, size_t& badAt);

// Text in charset read as UTF-8; false when the converter does not know the charset
// or the bytes are not valid in it.
bool ConvertToUtf8(const std::string& text, const std::string& charset, std::string& out);
