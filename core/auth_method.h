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

// The SASL name of a mechanism as the AUTH command sends it ("" for none and AUTO; both
// PLAIN forms are PLAIN).
inline const char* SaslMechanismName(int method) {
    switch (method) {
        case AUTH_CRAM_MD5: return "CRAM-MD5";
        case AUTH_LOGIN: return "LOGIN";
        case AUTH_PLAINOLD:
        case AUTH_PLAIN: return "PLAIN";
        case AUTH_NTLM: return "NTLM";
        case AUTH_XOAUTH2: return "XOAUTH2";
        case AUTH_OAUTHBEARER: return "OAUTHBEARER";
        default: return "";
    }
}
