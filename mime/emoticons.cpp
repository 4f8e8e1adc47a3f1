#include "mime/emoticons.h"

#include <cstring>

#include "base/text_util.h"

namespace {

struct EmoticonGroup {
    const char* emoji;  // UTF-8
    std::initializer_list<const char*> emoticons;
};

// Order matters: an emoticon that contains a shorter one must run first.
const EmoticonGroup kGroups[] = {
    {"\xF0\x9F\xA4\x97", {"({})", ":)X"}},
    {"\xF0\x9F\x98\x87", {"O:-)", "O:)", "0:)", "0=)", "0-)<", "^j^"}},
    {"\xF0\x9F\x91\xB6", {"~:0", "~O><"}},
    {"\xF0\x9F\x98\xB4", {"~,~", "zzZ"}},
    {"\xF0\x9F\x8C\xB9", {"@};-", "@>--", "--{--@", "@-->---", "@~)~~~~"}},
    {"\xF0\x9F\xA4\x90", {":-&", "(:@"}},
    {"\xF0\x9F\x98\xA0", {"X-(", "X(", ">:(", ":@", ">:-("}},
    {"\xF0\x9F\x98\x8A", {":-))"}},
    {"\xF0\x9F\x98\x88", {">:)", ">-)"}},
    {"\xF0\x9F\x98\xA1", {"=/", ">=(", ">=["}},
    {"\xF0\x9F\x98\x98", {":-)*", ":-*", ":*"}},
    {"\xF0\x9F\x99\x82", {":)", ":-)", "=)"}},
    {"\xF0\x9F\x98\x84", {":->", ":D"}},
    {"\xF0\x9F\x98\x81", {":-D"}},
    {"\xF0\x9F\x98\x86", {"XD", ":'D"}},
    {"\xF0\x9F\xA4\xA3", {"^_^"}},
    {"\xF0\x9F\x98\x82", {"=D", "X-D"}},
    {"\xF0\x9F\x98\x9E", {"=(", "=["}},
    {"\xF0\x9F\x98\x94", {":-(", ":(", ":o{"}},
    {"\xF0\x9F\x98\x90", {":-|", ":-I"}},
    {"\xF0\x9F\x99\x83", {":S", ":-7"}},
    {"\xF0\x9F\x98\x8F", {":>"}},
    {"\xF0\x9F\x98\x89", {";-)", ";)", "~_^"}},
    {"\xF0\x9F\xA5\xB4", {":-\\", ":\\"}},
    {"\xF0\x9F\xA4\x94", {":-/", "0~0"}},
    {"\xF0\x9F\x98\xAE", {":-O", "{:o"}},
    {"\xF0\x9F\x98\xA6", {":o", ":O"}},
    {"\xF0\x9F\x98\xB2", {"=O", ":-o", "=-O"}},
    {"\xF0\x9F\x98\xB3", {"*-*", "*_*"}},
    {"\xF0\x9F\x98\xB5", {"O.o", ":-S", ":s", ":-$", "=?"}},
    {"\xF0\x9F\x98\xB1", {":-@"}},
    {"\xF0\x9F\x98\xA4", {"=P", ":-P", "X["}},
    {"\xF0\x9F\x98\x8E", {"B-)"}},
    {"\xF0\x9F\x98\xAD", {":'(", ":_(", ";_;", "QQ"}},
    {"\xF0\x9F\x98\x9B", {":P"}},
    {"\xE2\x9D\xA4\xEF\xB8\x8F", {"<3"}},
    {"\xF0\x9F\x92\x94", {"</3", "<~3"}},
};

}  // namespace

std::string ConvertEmoticons(const std::string& text) {
    std::string out = text;
    for (const auto& group : kGroups)
        for (const char* emoticon : group.emoticons) out = ReplaceAll(out, emoticon, group.emoji);
    return out;
}

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where the markup that starts at "<" (at) ends, or at itself when the "<" is text.
size_t MarkupEnd(const std::string& html, size_t at) {
    const size_t n = html.size();
    if (html.compare(at, 4, "<!--") == 0) {
        size_t end = html.find("-->", at + 4);
        return end == std::string::npos ? n : end + 3;
    }
    const char next = at + 1 < n ? html[at + 1] : '\0';
    const bool tag = IsLetter(next) || next == '!' || next == '?' ||
                     (next == '/' && at + 2 < n && IsLetter(html[at + 2]));
    if (!tag) return at;
    // A ">" inside a quoted attribute value does not end the tag.
    char quote = 0;
    for (size_t i = at + 1; i < n; ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return n;
}

// After an opening style or script tag, the element's content up to its end tag.
size_t RawTextEnd(const std::string& html, size_t tagStart, size_t tagEnd) {
    for (const char* name : {"style", "script"}) {
        const size_t length = std::strlen(name);
        if (tagEnd - tagStart <= length + 1) continue;
        if (!StartsWithNoCase(html.substr(tagStart + 1, length), name)) continue;
        const char after = html[tagStart + 1 + length];
        if (IsLetter(after) || after == '-' || (after >= '0' && after <= '9')) continue;
        const std::string close = std::string("</") + name;
        const std::string lower = ToLowerAscii(html.substr(tagEnd));
        const size_t end = lower.find(close);
        return end == std::string::npos ? html.size() : tagEnd + end;
    }
    return tagEnd;
}

}  // namespace

std::string ConvertEmoticonsInHtml(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    size_t textStart = 0;
    size_t pos = html.find('<');
    while (pos != std::string::npos) {
        const size_t end = MarkupEnd(html, pos);
        if (end == pos) {
            pos = html.find('<', pos + 1);
            continue;
        }
        out += ConvertEmoticons(html.substr(textStart, pos - textStart));
        const size_t raw = RawTextEnd(html, pos, end);
        out.append(html, pos, raw - pos);
        textStart = raw;
        pos = html.find('<', raw);
    }
    out += ConvertEmoticons(html.substr(textStart));
    return out;
}

size_t EmoticonCount() {
    size_t n = 0;
    for (const auto& group : kGroups) n += group.emoticons.size();
    return n;
}
