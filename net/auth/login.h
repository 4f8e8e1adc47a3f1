// The LOGIN mechanism: the server prompts for the user name and then the password, both
// base64-encoded, and each answer is the value base64-encoded.
#pragma once

#include <string>

enum class LoginPrompt { UserName, Password };

// decoded: the server's prompt after base64 decoding. Accepts "Username:" and the
// "User Name" of the mechanism's draft (and "Password:" and "Password"), ignoring case
// and trailing zero bytes.
bool IsLoginPrompt(const std::string& decoded, LoginPrompt which);
// Whether a 334 reply asks for which.
bool LoginAsks(const std::string& reply, LoginPrompt which);

// The line answering a prompt with the user name or the password.
std::string LoginAnswer(const std::string& value);
