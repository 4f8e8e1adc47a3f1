// The system's character converter (mime/charset_converter.h) behind the charset cuts
// and the conversion of texts into the label's charset: Windows' code pages.
#include <windows.h>

#include <cstdlib>

#include "base/text_util.h"
#include "mime/charset_converter.h"
#include "mime/charset_cut.h"

namespace {

struct CharsetCodePage {
    const char* name;
    UINT codePage;
};

// The charset labels a message is likely to carry, with their code pages.
const CharsetCodePage kCodePages[] = {
    {"us-ascii", 20127},      {"iso-8859-1", 28591},    {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},    {"iso-8859-4", 28594},    {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},    {"iso-8859-7", 28597},    {"iso-8859-8", 28598},
    {"iso-8859-9", 28599},    {"iso-8859-13", 28603},   {"iso-8859-15", 28605},
    {"windows-1250", 1250},   {"windows-1251", 1251},   {"windows-1252", 1252},
    {"windows-1253", 1253},   {"windows-1254", 1254},   {"windows-1255", 1255},
    {"windows-1256", 1256},   {"windows-1257", 1257},   {"windows-1258", 1258},
    {"koi8-r", 20866},        {"koi8-u", 21866},        {"shift_jis", 932},
    {"shift-jis", 932},       {"euc-jp", 20932},        {"iso-2022-jp", 50220},
    {"gb2312", 936},          {"gbk", 936},             {"gb18030", 54936},
    {"big5", 950},            {"euc-kr", 51949},        {"ks_c_5601-1987", 949},
    {"iso-2022-kr", 50225},   {"utf-7", 65000},         {"utf-8", 65001},
    {"iso-8859-8-i", 28598},  {"windows-31j", 932},     {"cp932", 932},
    {"x-sjis", 932},          {"sjis", 932},            {"cp936", 936},
    {"cp949", 949},           {"cp950", 950},           {"ibm866", 866},
    {"macintosh", 10000},     {"x-mac-roman", 10000},   {"utf8", 65001},
};

// "cp1252", "windows-1252", "ibm437" and the like name their code page by number.
UINT NumberedCodePage(const std::string& charset) {
    for (const char* prefix : {"windows-", "cp", "ibm"}) {
        if (!StartsWithNoCase(charset, prefix)) continue;
        const std::string digits = charset.substr(std::string(prefix).size());
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        const UINT codePage = static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
        return IsValidCodePage(codePage) ? codePage : 0;
    }
    return 0;
}

UINT CodePageOf(const std::string& charset) {
    for (const CharsetCodePage& entry : kCodePages)
        if (EqualsNoCase(charset, entry.name)) return IsValidCodePage(entry.codePage) ? entry.codePage : 0;
    return NumberedCodePage(charset);
}

// Code pages that take no flags when text is written in them.
bool TakesNoFlags(UINT codePage) {
    return (codePage >= 50220 && codePage <= 50229) || (codePage >= 57002 && codePage <= 57011) ||
           codePage == 52936 || codePage == 54936 || codePage == 65000 || codePage == 65001 ||
           codePage == 42;
}

// The stateful code pages (and ISCII and Symbol) refuse the strict flag; the others use
// it to report bytes that are not (or not yet) a whole character.
DWORD StrictFlag(UINT codePage) {
    return codePage == 65000 || (codePage >= 50220 && codePage <= 50229) ||
                   (codePage >= 57002 && codePage <= 57011) || codePage == 42
               ? 0
               : MB_ERR_INVALID_CHARS;
}

bool Decode(UINT codePage, const char* data, size_t length, std::wstring& out) {
    out.clear();
    if (length == 0) return true;
    const int n = MultiByteToWideChar(codePage, StrictFlag(codePage), data, static_cast<int>(length),
                                      nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(codePage, StrictFlag(codePage), data, static_cast<int>(length),
                               out.data(), n) == n;
}

// Writes text in the code page; a character it lacks becomes its default character
// unless noBestFit is false and the code page has a look-alike ("best fit") for it.
bool Encode(UINT codePage, const std::wstring& text, std::string& out, bool noBestFit = false) {
    out.clear();
    if (text.empty()) return true;
    const DWORD flags = noBestFit && !TakesNoFlags(codePage) ? WC_NO_BEST_FIT_CHARS : 0;
    const int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    return WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                               out.data(), n, nullptr, nullptr) == n;
}

// UTF-8 (valid) as UTF-16 units.
bool WidenUtf8(const std::string& utf8, std::wstring& out) {
    out.clear();
    if (utf8.empty()) return true;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                               static_cast<int>(utf8.size()), out.data(), n) == n;
}

// The offset in utf8 of the character that the index-th UTF-16 unit belongs to.
size_t Utf8OffsetOfUnit(const std::string& utf8, size_t index) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const size_t width = length == 4 ? 2 : 1;
        if (units + width > index) return i;
        units += width;
        i += length;
    }
    return utf8.size();
}

constexpr size_t kLongestCharacter = 8;

}  // namespace

size_t ConverterCharacterCut(const std::string& text, size_t start, size_t cut,
                             const std::string& charset) {
    const UINT codePage = CodePageOf(charset);
    if (codePage == 0) return cut;
    std::wstring scratch;
    // The longest prefix up to the cut that is whole characters.
    for (size_t end = cut; end > start && cut - end < kLongestCharacter; --end)
        if (Decode(codePage, text.data() + start, end - start, scratch)) return end;
    // The first character alone is longer than the piece: take it whole.
    for (size_t end = cut + 1; end <= text.size() && end <= cut + kLongestCharacter; ++end)
        if (Decode(codePage, text.data() + start, end - start, scratch)) return end;
    return cut;
}

bool SplitStatefulText(const std::string& text, const std::string& charset,
                       const std::function<bool(const std::string&, size_t)>& fits,
                       std::vector<std::string>& pieces) {
    pieces.clear();
    const UINT codePage = CodePageOf(charset);
    std::wstring units;
    if (codePage == 0 || !Decode(codePage, text.data(), text.size(), units)) return false;
    // Stateful code pages cannot decode strictly and read bad bytes as replacement
    // characters; only text that converts back to itself was read faithfully.
    std::string again;
    if (!Encode(codePage, units, again) || again != text) return false;
    // A surrogate pair stays together: it is one character.
    auto next = [&](size_t i) {
        return i + 1 < units.size() && IS_HIGH_SURROGATE(units[i]) && IS_LOW_SURROGATE(units[i + 1]) ? i + 2 : i + 1;
    };
    size_t pos = 0;
    std::string piece, longer;
    while (pos < units.size()) {
        size_t end = next(pos);
        if (!Encode(codePage, units.substr(pos, end - pos), piece)) return false;
        while (end < units.size()) {
            const size_t further = next(end);
            if (!Encode(codePage, units.substr(pos, further - pos), longer)) return false;
            if (!fits(longer, pieces.size())) break;
            piece.swap(longer);
            end = further;
        }
        pieces.push_back(piece);
        pos = end;
    }
    return true;
}

ConvertOutcome ConvertFromUtf8(const std::string& utf8, const std::string& charset,
                               std::string& out, size_t& badAt) {
    out.clear();
    const UINT codePage = CodePageOf(charset);
    if (codePage == 0) return ConvertOutcome::UnknownCharset;
    std::wstring units;
    if (!WidenUtf8(utf8, units)) {
        badAt = 0;
        return ConvertOutcome::NotInCharset;
    }
    // The code pages put their default character (or a look-alike) where a character
    // has no place, and the stateful ones cannot report it: only text that reads back
    // as itself was written faithfully. The first unit that reads back differently
    // names the character.
    std::string written;
    std::wstring again;
    if (Encode(codePage, units, written, true) && Decode(codePage, written.data(), written.size(), again) &&
        again == units) {
        out.swap(written);
        return ConvertOutcome::Done;
    }
    size_t index = 0;
    while (index < units.size() && index < again.size() && units[index] == again[index]) ++index;
    badAt = Utf8OffsetOfUnit(utf8, index);
    return ConvertOutcome::NotInCharset;
}

bool ConvertToUtf8(const std::string& text, const std::string& charset, std::string& out) {
    out.clear();
    const UINT codePage = CodePageOf(charset);
    std::wstring units;
    if (codePage == 0 || !Decode(codePage, text.data(), text.size(), units)) return false;
    if (units.empty()) return true;
    // The stateful code pages read bad bytes as replacement characters (see Decode).
    std::string again;
    if (StrictFlag(codePage) == 0 && (!Encode(codePage, units, again) || again != text)) return false;
    const int n = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    return WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()),
                               out.data(), n, nullptr, nullptr) == n;
}
