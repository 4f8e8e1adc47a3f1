#include "cmdline/normalize.h"

#include <string>

#include "app/settings.h"
#include "app/text_util.h"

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

}  // namespace

void NormalizeNames() {
    RunSettings& s = gSettings;
    QuoteName(s.fromName);
    QuoteName(s.replyToName);

    size_t namesUsed = 0;
    for (const RecipientEntry& entry : s.recipients) {
        const std::string& e = entry.text;
        std::string display = e;
        // An entry that already carries a display form keeps it and leaves the name for
        // the next plain entry.
        if (namesUsed < s.recipientNames.size() && e.find_first_of("<>() ") == std::string::npos) {
            display = "\"" + SafeDisplayName(s.recipientNames[namesUsed++]) + "\" <" + e + ">";
        }
        std::string& list = entry.kind == 0 ? s.toList : s.ccList;
        if (!list.empty()) list += ", ";
        list += display;
    }
}
