#include "cmdline/normalize.h"

#include <string>

#include "base/text_util.h"
#include "core/settings.h"

namespace {

// Inside a quoted string a backslash and a double quote each need one backslash.
std::string EscapeQuotes(const std::string& s) {
    return ReplaceAll(ReplaceAll(s, "\\", "\\\\"), "\"", "\\\"");
}

void QuoteName(std::string& name) {
    if (!name.empty()) name = "\"" + EscapeQuotes(name) + "\"";
}

// Brackets inside a display name would end the address part early, so they become
// square brackets.
std::string SafeDisplayName(const std::string& name) {
    std::string out = EscapeQuotes(name);
    for (char& c : out) {
        if (c == '<' || c == '(') c = '[';
        else if (c == '>' || c == ')') c = ']';
    }
    return out;
}

// Line breaks at the ends come from value files; they are no part of the address.
std::string TrimLineBreaks(const std::string& s) {
    size_t begin = s.find_first_not_of("\r\n");
    if (begin == std::string::npos) return std::string();
    return s.substr(begin, s.find_last_not_of("\r\n") + 1 - begin);
}

// A name can only pair with a single bare address: not with one that already has a
// display form, and not with a list, which would put the name around all its mailboxes.
bool TakesName(const std::string& address) {
    return address.find_first_of("<>() ,;\r\n") == std::string::npos;
}

}  // namespace

void NormalizeNames() {
    RunSettings& s = gSettings;
    QuoteName(s.fromName);
    QuoteName(s.replyToName);

    size_t namesUsed = 0;
    for (const RecipientEntry& entry : s.recipients) {
        std::string display = entry.text;
        const std::string address = TrimLineBreaks(entry.text);
        // An entry that takes no name keeps its text and leaves the name for the next one.
        if (namesUsed < s.recipientNames.size() && TakesName(address)) {
            display = "\"" + SafeDisplayName(s.recipientNames[namesUsed++]) + "\" <" + address + ">";
        }
        std::string& list = entry.kind == 0 ? s.toList : s.ccList;
        if (!list.empty()) list += ", ";
        list += display;
    }
}
