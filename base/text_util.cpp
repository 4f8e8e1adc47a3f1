#include "base/text_util.h"

#include <climits>
#include <cstdio>
#include <vector>

std::string ToLowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string ToUpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool IsSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string TrimLeft(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && IsSpaceByte(s[i])) ++i;
    return s.substr(i);
}

std::string TrimRight(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && IsSpaceByte(s[n - 1])) --n;
    return s.substr(0, n);
}

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
}

std::string RemoveChars(const std::string& s, const std::string& chars) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (chars.find(c) == std::string::npos) out += c;
    return out;
}

std::string CutUtf8(const std::string& s, size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    // Only a lead byte within the last three bytes can start a sequence that the cut
    // splits; bytes of other 8-bit text are left as they are.
    for (size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
        const unsigned char c = static_cast<unsigned char>(s[maxBytes - back]);
        if (c < 0x80) break;
        if (c >= 0xC0) {
            const size_t start = maxBytes - back;
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            bool sequence = length > back;
            for (size_t k = start + 1; sequence && k < start + length && k < s.size(); ++k)
                sequence = (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
            return s.substr(0, sequence ? start : maxBytes);
        }
    }
    return s.substr(0, maxBytes);
}

size_t Utf8SequenceAt(std::string_view text, size_t i, char32_t* point) {
    if (i >= text.size()) return 0;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    char32_t cp;
    if (c < 0x80) {
        length = 1;
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (point) *point = cp;
    return length;
}

TextChar CharAt(std::string_view text, size_t i, bool utf8) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool c1Byte = c >= 0x80 && c <= 0x9F;
    if (!utf8) return {1, c < 0x20 || c == 0x7F || c1Byte};
    char32_t cp = 0;
    const size_t length = Utf8SequenceAt(text, i, &cp);
    // A stray 80..9F byte: a terminal that reads bytes would take it for a C1 control.
    if (length == 0) return {1, c1Byte};
    return {length, cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)};
}

std::string ShowControls(std::string_view text, LineEnds ends, bool utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (ends != LineEnds::None && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\n';
            i += 2;
            continue;
        }
        if (c == '\t' || (c == '\n' && ends == LineEnds::Lf)) {
            out += c;
            ++i;
            continue;
        }
        const TextChar ch = CharAt(text, i, utf8);
        if (!ch.control) {
            out.append(text, i, ch.length);
        } else {
            const unsigned char last = static_cast<unsigned char>(text[i + ch.length - 1]);
            out += ch.length == 1 ? "\\x" : "\\u00";
            out += kHex[last >> 4];
            out += kHex[last & 0x0F];
        }
        i += ch.length;
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const size_t length = Utf8SequenceAt(text, i, &cp);
        if (length == 0) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}

int LeadingNumber(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && IsSpaceByte(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    long long value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value = value * 10 + (s[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
        ++i;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

std::string StrFormat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, ap);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(ap);
    return out;
}
