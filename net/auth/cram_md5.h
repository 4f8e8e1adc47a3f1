// The CRAM-MD5 mechanism (RFC 2195): the server sends a challenge, the client answers
// with its user name and the keyed digest of the challenge under the password.
#pragma once

#include <string>

// The challenge a 334 reply carries: its prompt base64-decoded, up to the first zero byte.
std::string CramMd5Challenge(const std::string& reply);

// The user name, a space and the lower-case hexadecimal HMAC-MD5 of the challenge keyed
// with the password; base64-encoded on one line. False, with line empty and the thread's
// last error number set, when the digest cannot be computed.
bool CramMd5Answer(const std::string& challenge, const std::string& user,
                   const std::string& password, std::string& line);
