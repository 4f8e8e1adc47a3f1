#include "mime/text_charset.h"

#include <map>

#include "app/text_util.h"
#include "mime/charset_converter.h"

namespace {

// Every printable US-ASCII character, TAB and a line end.
std::string AsciiProbe() {
    std::string probe = "\t\r\n";
    for (char c = 0x20; c < 0x7F; ++c) probe += c;
    return probe;
}

// Labels of the Unicode forms whose code units are wider than a byte. A converter may
// not know every name (Windows' code pages have none of them), so they are refused by
// name as well as by their line ends.
bool NamesWideUnicodeForm(const std::string& charset) {
    for (const char* family : {"utf-16", "utf16", "utf-32", "utf32", "ucs-2", "ucs2", "ucs-4", "ucs4"})
        if (StartsWithNoCase(charset, family)) return true;
    return EqualsNoCase(charset, "unicode");
}

// One answer per label for the run, since each costs a conversion.
template <bool (*Probe)(const std::string&)>
bool Remembered(const std::string& charset) {
    static std::map<std::string, bool> answers;
    const std::string key = ToLowerAscii(charset);
    auto it = answers.find(key);
    if (it == answers.end()) it = answers.emplace(key, Probe(charset)).first;
    return it->second;
}

// US-ASCII text is the same bytes in the charset: written in it, or read in it, it
// stays as it is. Either way counts: glibc writes "\\" and "~" into Shift_JIS as
// themselves but reads them as the JIS Roman yen sign and overline, and it writes an
// ISO-2022-KR text with its announcer in front but reads one without. True when the
// converter does not know the charset.
bool SameInCharset(const std::string& text, const std::string& charset) {
    std::string written;
    size_t at = 0;
    const ConvertOutcome outcome = ConvertFromUtf8(text, charset, written, at);
    if (outcome == ConvertOutcome::UnknownCharset) return true;
    if (outcome == ConvertOutcome::Done && written == text) return true;
    std::string read;
    return ConvertToUtf8(text, charset, read) && read == text;
}

bool ProbeKeepsAscii(const std::string& charset) {
    if (IsUtf8Label(charset)) return true;
    return !NamesWideUnicodeForm(charset) && SameInCharset(AsciiProbe(), charset);
}

bool ProbeCarriesMailText(const std::string& charset) {
    if (IsUtf8Label(charset)) return true;
    if (NamesWideUnicodeForm(charset)) return false;
    return SameInCharset("a\r\nb\r\n", charset);
}

uint32_t CodePointAt(const std::string& text, size_t pos) {
    const size_t length = Utf8SequenceLength(text, pos);
    if (length == 0) return static_cast<unsigned char>(text[pos]);
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return cp;
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

bool IsUtf8Label(const std::string& charset) {
    return EqualsNoCase(charset, "utf-8") || EqualsNoCase(charset, "utf8");
}

size_t Utf8SequenceLength(const std::string& text, size_t pos) {
    if (pos >= text.size()) return 0;
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(pos);
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;        // overlong
        else if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;        // overlong
        else if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    if (at(pos + 1) < low || at(pos + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((at(pos + i) & 0xC0) != 0x80) return 0;
    return length;
}

bool IsValidUtf8(const std::string& text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

bool KeepsAscii(const std::string& charset) { return Remembered<ProbeKeepsAscii>(charset); }

bool CarriesMailText(const std::string& charset) {
    return Remembered<ProbeCarriesMailText>(charset);
}

LabelText ToLabelCharset(const std::string& text, const std::string& charset) {
    LabelText result;
    if (IsUtf8Label(charset) || !IsValidUtf8(text) || (IsAscii(text) && KeepsAscii(charset))) {
        result.bytes = text;
        return result;
    }
    size_t badAt = 0;
    switch (ConvertFromUtf8(text, charset, result.bytes, badAt)) {
        case ConvertOutcome::Done:
            result.status = TextInLabel::Converted;
            return result;
        case ConvertOutcome::UnknownCharset:
            result.status = TextInLabel::UnknownCharset;
            break;
        case ConvertOutcome::NotInCharset:
            result.status = TextInLabel::NotInCharset;
            result.missing = badAt < text.size() ? CodePointAt(text, badAt) : 0;
            break;
    }
    result.bytes = text;
    return result;
}

std::string LabelBytes(const std::string& text, const std::string& charset) {
    return ToLabelCharset(text, charset).bytes;
}

std::string NotConvertibleReason(const LabelText& result) {
    if (result.status == TextInLabel::UnknownCharset)
        return "the system has no converter for that charset";
    return StrFormat("U+%04X is not in that charset", static_cast<unsigned>(result.missing));
}
