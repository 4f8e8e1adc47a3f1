// The prompts of the LOGIN mechanism, in the dialects servers actually send.
#pragma once

#include <string>

enum class LoginPrompt { UserName, Password };

// decoded: the server's prompt after base64 decoding. Accepts "Username:" and the
// "User Name" of the mechanism's draft (and "Password:" and "Password"), ignoring case
// and trailing zero bytes.
bool IsLoginPrompt(const std::string& decoded, LoginPrompt which);
