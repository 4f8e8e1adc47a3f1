// What may travel in the key/value messages of XOAUTH2 and OAUTHBEARER, where ^A ends a
// pair: a value that carried one, or any other control byte, would add pairs of its own.
#pragma once

#include <string>

// An RFC 6750 access token (b64token): letters, digits and "-._~+/", with "=" allowed
// anywhere (padded segments); never empty.
bool IsBearerToken(const std::string& token);
// A user name or server name without control bytes (C0 and DEL).
bool IsBearerFieldValue(const std::string& value);
