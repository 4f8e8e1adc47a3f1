// The authentication methods -AUTH selects, by the number the settings record stores.
#pragma once

enum AuthMethod : int {
    AUTH_NONE = 0,
    AUTH_CRAM_MD5 = 1,
    AUTH_LOGIN = 2,
    AUTH_PLAINOLD = 3,
    AUTH_NTLM = 4,
    AUTH_PLAIN = 5,
    AUTH_AUTO = 6,
    // OAuth 2.0 access tokens in the password field; AUTO never picks these.
    AUTH_XOAUTH2 = 7,
    AUTH_OAUTHBEARER = 8,
};
