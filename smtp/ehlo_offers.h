// What an EHLO reply offers: the marks AUTO's choice of authentication looks at, and the
// service extensions the session knows of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The service extensions, keyword by keyword as RFC 5321 lays out the EHLO lines.
struct EhloExtensions {
    bool size = false;
    uint64_t sizeLimit = 0;  // SIZE's parameter; 0: none given or not a number
    bool pipelining = false;
    bool eightBitMime = false;
    bool smtpUtf8 = false;
    bool dsn = false;
    bool chunking = false;
    bool enhancedStatusCodes = false;
    bool startTls = false;
    // The SASL mechanisms of the AUTH line (also its old "AUTH=" form), upper-cased.
    std::vector<std::string> authMechanisms;

    bool operator==(const EhloExtensions&) const = default;
};

struct EhloOffers {
    bool login = false;
    bool ntlm = false;
    bool cramMd5 = false;
    bool plain = false;
    bool startTls = false;

    bool operator==(const EhloOffers&) const = default;
    // Offers seen in any reply of the connection stay offered.
    EhloOffers& operator|=(const EhloOffers& other);
};

// AUTO's marks: a keyword counts wherever it occurs in the reply, in any case and also
// inside a longer token, so that servers which spell their lists as "AUTH LOGIN",
// "AUTH=LOGIN" or on the greeting line are all understood. What the server strictly
// offers is in EhloExtensions.
EhloOffers ParseEhloOffers(std::string_view reply);

// Each line after the first (the greeting) names one extension: its keyword, in any case,
// then its parameters. Unknown keywords are passed over.
EhloExtensions ParseEhloExtensions(std::string_view reply);
