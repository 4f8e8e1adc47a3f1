#include "mime/charset_cut.h"

#include <algorithm>

#include "base/text_util.h"
#include "mime/charset_converter.h"
#include "mime/text_charset.h"

size_t CharacterCut(const std::string& text, size_t start, size_t cut, const std::string& charset) {
    if (cut >= text.size() || cut <= start) return cut;
    if (IsUtf8Label(charset)) {
        // Whole sequences from start on; a byte that starts none is a unit of its own,
        // so bytes that are not UTF-8 are cut between any two of them.
        size_t pos = start;
        for (;;) {
            const size_t length = std::max<size_t>(Utf8SequenceAt(text, pos), 1);
            if (pos + length > cut) return pos > start ? pos : pos + length;
            pos += length;
        }
    }
    return ConverterCharacterCut(text, start, cut, charset);
}

bool IsStatefulCharset(const std::string& charset) {
    return StartsWithNoCase(charset, "iso-2022") || StartsWithNoCase(charset, "iso2022") ||
           StartsWithNoCase(charset, "utf-7");
}
