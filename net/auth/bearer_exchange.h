// The session side of the OAuth 2.0 token mechanisms: one AUTH line with the initial
// response, then 235, or a 334 error document that the client acknowledges before the
// server's final refusal.
#pragma once

#include <cstdint>
#include <string>

class CSmtpConnection;

// The token is the -PASS value. Throw CMyException with the server's last reply on refusal.
void AuthXoauth2(CSmtpConnection& c, const std::string& user, const std::string& token);
void AuthOauthBearer(CSmtpConnection& c, const std::string& user, const std::string& token,
                     const std::string& host, unsigned port);
