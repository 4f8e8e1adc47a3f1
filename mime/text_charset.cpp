#include "mime/text_charset.h"

#include <map>

#include "base/text_util.h"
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
    char32_t cp = 0;
    if (Utf8SequenceAt(text, pos, &cp) == 0) return static_cast<unsigned char>(text[pos]);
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

bool IsValidUtf8(const std::string& text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceAt(text, pos);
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
