// The XOAUTH2 mechanism: an OAuth 2.0 access token presented in one initial response.
#pragma once

#include <string>

// "user=" user ^A "auth=Bearer " token ^A ^A, not yet base64-encoded; empty when the
// user or the token could not travel in it (see bearer_token.h).
std::string Xoauth2InitialResponse(const std::string& user, const std::string& token);

// What the client answers to a 334 error document: an empty line.
inline const std::string kXoauth2ErrorAck;
