#include "mime/emoticons.h"

#include "app/text_util.h"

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

size_t EmoticonCount() {
    size_t n = 0;
    for (const auto& group : kGroups) n += group.emoticons.size();
    return n;
}
