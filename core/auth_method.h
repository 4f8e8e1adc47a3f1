// The authentication methods -AUTH selects, by the number the settings record stores, and
// the one table of what each one is called where: on the command line and its help, in the
// -DEBUG report, and in the AUTH command and EHLO offers. The session step of each
// mechanism is the row of the same value in smtp/session_auth.cpp.
#pragma once

#include <string_view>

enum AuthMethod : int {
    AUTH_NONE = 0,
    AUTH_CRAM_MD5 = 1,
    AUTH_LOGIN = 2,
    AUTH_PLAINOLD = 3,
    AUTH_NTLM = 4,
    AUTH_PLAIN = 5,
    AUTH_AUTO = 6,
    AUTH_XOAUTH2 = 7,
    AUTH_OAUTHBEARER = 8,
};

struct AuthMethodRow {
    AuthMethod method;
    // The -AUTH word, upper case and matched in any case; "": no word selects it.
    const char* word;
    // Its line under -AUTH on the help screen, in table order; "": not shown.
    const char* helpLine;
    // Its name in the -DEBUG report.
    const char* reportName;
    // The SASL name: sent with AUTH, and the keyword AUTO looks for in EHLO replies; ""
    // for none and AUTO.
    const char* saslName;
    // AUTO's preference, lowest first; 0: AUTO never picks it. Spaced, so that a new
    // mechanism finds a place between two others.
    int autoRank;
    // The -PASS value is an OAuth 2.0 access token, checked as such before sending.
    bool bearerToken;
};

// Row order is the help screen's; -AUTH words match whole, so it does not matter there.
inline constexpr AuthMethodRow kAuthMethodRows[] = {
    {AUTH_NONE, "", "", "None", "", 0, false},
    {AUTH_PLAIN, "PLAIN", "-AUTH PLAIN    -- Plain authentication method is used", "Plain", "PLAIN", 30, false},
    {AUTH_LOGIN, "LOGIN", "-AUTH LOGIN    -- Login authentication method is used", "Login", "LOGIN", 40, false},
    {AUTH_NTLM, "NTLM", "-AUTH NTLM     -- NTLM authentication method is used", "NTLM", "NTLM", 10, false},
    {AUTH_CRAM_MD5, "CRAM-MD5", "-AUTH CRAM-MD5 -- CRAM-MD5 authentication is used", "CRAM-MD5", "CRAM-MD5",
     20, false},
    {AUTH_AUTO, "AUTO", "-AUTH AUTO     -- detect auth type automatically", "Automatic", "", 0, false},
    {AUTH_XOAUTH2, "XOAUTH2", "-AUTH XOAUTH2     -- OAuth 2.0 access token given by -PASS", "XOAUTH2",
     "XOAUTH2", 0, true},
    {AUTH_OAUTHBEARER, "OAUTHBEARER", "-AUTH OAUTHBEARER -- the same token in the form of RFC 7628",
     "OAUTHBEARER", "OAUTHBEARER", 0, true},
    // PLAIN as servers of the first versions asked for it, name and password each on its
    // own prompt; -OLD makes PLAIN this.
    {AUTH_PLAINOLD, "PLAINOLD", "", "Plain (v 1.x)", "PLAIN", 0, false},
};

// The row of a method, or nullptr.
const AuthMethodRow* FindAuthMethod(int method);
// The method a -AUTH word names (whole, any case), or -1.
int AuthMethodOfWord(std::string_view word);
// The SASL name of a mechanism ("" for none, AUTO and unknown values).
const char* SaslMechanismName(int method);
// Whether -PASS holds an OAuth 2.0 access token for this method.
bool UsesBearerToken(int method);
