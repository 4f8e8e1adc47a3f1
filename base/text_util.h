// Small byte-string helpers shared by every subsystem.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

std::string ToLowerAscii(std::string s);
std::string ToUpperAscii(std::string s);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& s, const std::string& prefix);
bool IsSpaceByte(char c);  // space, TAB, CR, LF, VT, FF
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
// Every occurrence, left to right, continuing after each replacement.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to);
// Deletes every byte that appears in chars.
std::string RemoveChars(const std::string& s, const std::string& chars);
// At most maxBytes bytes of s, ending before a UTF-8 sequence that would be cut in two.
std::string CutUtf8(const std::string& s, size_t maxBytes);
// The length of the well-formed UTF-8 sequence at text[i] (shortest form, no surrogates,
// at most U+10FFFF) with its code point in *point; 0 when the bytes there are not one.
size_t Utf8SequenceAt(std::string_view text, size_t i, char32_t* point = nullptr);

// One character of text at a character boundary: its length in bytes, and whether it is
// a control character (C0, DEL or C1).
struct TextChar {
    size_t length;
    bool control;
};
// In UTF-8 text a C1 character is the two bytes C2 80..C2 9F (a UTF-8 terminal decodes
// them to U+0080..U+009F and may act on them), and a byte 80..9F that is no part of a
// well-formed sequence counts as one too (a terminal that reads bytes acts on it); bytes
// 80..9F inside other sequences are left alone, or no accented letter would survive. In
// 8-bit text every byte is a character and 80..9F are the C1 controls.
TextChar CharAt(std::string_view text, size_t i, bool utf8);

// Which line ends text to be shown keeps as line ends (written as LF).
enum class LineEnds {
    None,  // none: a CR or LF is shown like any other control character
    CrLf,  // CR LF pairs (a server's reply); a lone CR or LF is shown
    Lf,    // LF and CR LF (our own text); a lone CR is shown
};
// Text with every control character but TAB and the kept line ends in a visible form:
// a byte as \xHH, a C1 character of UTF-8 text as \u00HH.
std::string ShowControls(std::string_view text, LineEnds ends, bool utf8);

// UTF-8 as UTF-16; each byte that starts no well-formed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// Leading decimal number: white space skipped, optional sign, digits; 0 without digits.
// Saturates at the 32-bit bounds.
int LeadingNumber(const std::string& s);
// printf into a std::string.
std::string StrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
