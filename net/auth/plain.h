// The PLAIN mechanism (RFC 4616) and its older clear-text variant.
#pragma once

#include <string>

#include "net/auth/login.h"

// The one answer of PLAIN: an empty authorization identity, a zero byte, the user, a
// zero byte, the password; base64-encoded on one line.
std::string PlainAnswer(const std::string& user, const std::string& password);

// The older variant prompts in clear text with exactly "Username:" and then
// "Password:" (in any case) and takes each value unchanged.
bool PlainOldAsks(const std::string& reply, LoginPrompt which);
std::string PlainOldAnswer(const std::string& value);
