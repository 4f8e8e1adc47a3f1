#include "net/auth/login.h"

#include "base/text_util.h"
#include "net/auth/sasl_line.h"

bool IsLoginPrompt(const std::string& decoded, LoginPrompt which) {
    std::string text = decoded;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (which == LoginPrompt::UserName) return EqualsNoCase(text, "username:") || EqualsNoCase(text, "user name");
    return EqualsNoCase(text, "password:") || EqualsNoCase(text, "password");
}

bool LoginAsks(const std::string& reply, LoginPrompt which) {
    return IsLoginPrompt(DecodedPrompt(reply), which);
}

std::string LoginAnswer(const std::string& value) { return SaslLine("", value); }
