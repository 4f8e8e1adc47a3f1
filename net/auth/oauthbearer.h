// The OAUTHBEARER mechanism (RFC 7628): an OAuth 2.0 access token presented in one
// initial response, after a GS2 header naming the user.
#pragma once

#include <string>

// The GS2 header with "a=" user (when the user is not empty), then host, port and
// "auth=Bearer " token as key/value pairs; not yet base64-encoded. host is the server
// name without brackets. Empty when a value could not travel in it (see bearer_token.h).
std::string OauthBearerInitialResponse(const std::string& user, const std::string& token,
                                       const std::string& host, unsigned port);

// The user as a GS2 saslname: "=" and "," become "=3D" and "=2C".
std::string Gs2SaslName(const std::string& user);

// What the client answers to a 334 error document: a single ^A.
inline const std::string kOauthBearerErrorAck = "\x01";
