// What an EHLO reply offers: the marks AUTO's choice of authentication looks at, and the
// service extensions the session knows of.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth_method.h"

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
    std::vector<std::string> authMechanisms{};

    bool operator==(const EhloExtensions&) const = default;
};

// A set of authentication methods, by their AuthMethod values.
class AuthMethodSet {
public:
    constexpr AuthMethodSet() = default;
    constexpr AuthMethodSet(std::initializer_list<AuthMethod> methods) {
        for (AuthMethod m : methods) Add(m);
    }
    constexpr void Add(int method) { m_bits |= Bit(method); }
    constexpr bool Has(int method) const { return (m_bits & Bit(method)) != 0; }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr AuthMethodSet& operator|=(const AuthMethodSet& other) {
        m_bits |= other.m_bits;
        return *this;
    }
    bool operator==(const AuthMethodSet&) const = default;

private:
    // Values outside the set's range are never held.
    static constexpr uint64_t Bit(int method) {
        return method >= 0 && method < 64 ? uint64_t{1} << method : 0;
    }
    uint64_t m_bits = 0;
};

struct EhloOffers {
    // The mechanisms AUTO may pick whose keyword the replies hold.
    AuthMethodSet mechanisms{};
    bool startTls = false;

    bool operator==(const EhloOffers&) const = default;
    // Offers seen in any reply of the connection stay offered.
    EhloOffers& operator|=(const EhloOffers& other);
};

// AUTO's marks: the keyword of each mechanism AUTO may pick (its SASL name, from
// core/auth_method.h) and STARTTLS. A keyword counts wherever it occurs in the reply, in
// any case and also inside a longer token, so that servers which spell their lists as "AUTH LOGIN",
// "AUTH=LOGIN" or on the greeting line are all understood. What the server strictly
// offers is in EhloExtensions.
EhloOffers ParseEhloOffers(std::string_view reply);

// Each line after the first (the greeting) names one extension: its keyword, in any case,
// then its parameters. Unknown keywords are passed over.
EhloExtensions ParseEhloExtensions(std::string_view reply);
