#include "net/auth/plain.h"

#include "base/text_util.h"
#include "net/auth/sasl_line.h"
#include "net/auth/secret_wipe.h"

std::string PlainAnswer(const std::string& user, const std::string& password) {
    std::string message;
    CWipeOnExit wipe(message);
    message.reserve(user.size() + password.size() + 2);  // no reallocation leaves a copy
    message += '\0';
    message += user;
    message += '\0';
    message += password;
    return SaslLine("", message);
}

bool PlainOldAsks(const std::string& reply, LoginPrompt which) {
    return EqualsNoCase(ReplyPrompt(reply),
                        which == LoginPrompt::UserName ? "username:" : "password:");
}

std::string PlainOldAnswer(const std::string& value) { return ClearLine(value); }
