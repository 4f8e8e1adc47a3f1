// What an EHLO reply offers that the choice of authentication looks at.
#pragma once

#include <string_view>

struct EhloOffers {
    bool login = false;
    bool ntlm = false;
    bool cramMd5 = false;
    bool plain = false;
    bool startTls = false;

    bool operator==(const EhloOffers&) const = default;
    // Offers seen in any reply of the run stay offered.
    EhloOffers& operator|=(const EhloOffers& other);
};

// A keyword counts wherever it occurs in the reply, in any case and also inside a longer
// token: servers spell their lists as "AUTH LOGIN", "AUTH=LOGIN" or on the greeting line.
EhloOffers ParseEhloOffers(std::string_view reply);
