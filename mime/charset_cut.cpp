#include "mime/charset_cut.h"

#include "app/text_util.h"
#include "mime/charset_converter.h"

namespace {

bool IsUtf8(const std::string& charset) {
    return EqualsNoCase(charset, "utf-8") || EqualsNoCase(charset, "utf8");
}

}  // namespace

size_t CharacterCut(const std::string& text, size_t start, size_t cut, const std::string& charset) {
    if (cut >= text.size() || cut <= start) return cut;
    if (IsUtf8(charset)) {
        auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
        size_t back = cut;
        while (back > start && continuation(back)) --back;
        if (back > start) return back;
        size_t forward = cut;
        while (forward < text.size() && continuation(forward)) ++forward;
        return forward;
    }
    return ConverterCharacterCut(text, start, cut, charset);
}

bool IsStatefulCharset(const std::string& charset) {
    return StartsWithNoCase(charset, "iso-2022") || StartsWithNoCase(charset, "iso2022") ||
           StartsWithNoCase(charset, "utf-7");
}
