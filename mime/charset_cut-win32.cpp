// The character converter behind the charset cuts: the system's code pages.
#include <windows.h>

#include "app/text_util.h"
#include "mime/charset_cut.h"
#include "mime/charset_converter.h"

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
};

UINT CodePageOf(const std::string& charset) {
    for (const CharsetCodePage& entry : kCodePages)
        if (EqualsNoCase(charset, entry.name)) return entry.codePage;
    return 0;
}

// The stateful code pages refuse the strict flag; the others use it to report bytes
// that are not (or not yet) a whole character.
DWORD StrictFlag(UINT codePage) {
    return codePage == 65000 || (codePage >= 50220 && codePage <= 50229) ? 0 : MB_ERR_INVALID_CHARS;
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

bool Encode(UINT codePage, const std::wstring& text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    return WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(),
                               n, nullptr, nullptr) == n;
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
