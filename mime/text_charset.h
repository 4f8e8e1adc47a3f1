// The message's texts (subject, display names, body, HTML) in the charset they are sent
// under: the -CHARSET label. Valid UTF-8 is converted into the label's charset with the
// system's converter (mime/charset_converter.h); any other text is taken as already
// in that charset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The label names UTF-8 ("UTF-8" or "UTF8", in any case).
bool IsUtf8Label(const std::string& charset);

// Every byte of text belongs to a well-formed UTF-8 sequence.
bool IsValidUtf8(const std::string& text);

// US-ASCII text written in the charset, or read in it, is the same bytes (ISO-8859-x,
// Shift_JIS, ISO-2022-JP in its initial state, ...), so US-ASCII text needs no
// conversion; not so in UTF-7 ("+" opens a shift), UTF-16 or EBCDIC. True for a charset
// the converter does not know.
bool KeepsAscii(const std::string& charset);

// Mail text can be written in the charset: CR LF bytes read in it are a line end.
// False for UTF-16, UTF-32, UCS-2, UCS-4 and EBCDIC, whose line ends are other bytes
// (RFC 2046 4.1.1); true for a charset the converter does not know.
bool CarriesMailText(const std::string& charset);

enum class TextInLabel {
    AsIs,            // the text goes out as given
    Converted,       // the text was valid UTF-8 and was converted into the charset
    UnknownCharset,  // valid UTF-8 that needs converting, and no converter knows the charset
    NotInCharset,    // valid UTF-8 with a character the charset lacks
};

struct LabelText {
    TextInLabel status = TextInLabel::AsIs;
    std::string bytes;   // the text in the charset; as given unless Converted
    uint32_t missing = 0;  // NotInCharset: the first character the charset lacks
};

// The text as it is sent under the charset label. It is converted when it is valid
// UTF-8, the label is not UTF-8, and it is not US-ASCII under a charset that keeps
// ASCII; otherwise it is taken as it is.
LabelText ToLabelCharset(const std::string& text, const std::string& charset);

// The text in the charset, or as given when it cannot be converted (a run refuses such
// a text before it writes anything; see HeaderTextsConvert in mime/compose.cpp).
std::string LabelBytes(const std::string& text, const std::string& charset);

// Why a text could not be converted, e.g. "U+1F600 is not in that charset".
std::string NotConvertibleReason(const LabelText& result);
