#include "smtp/ehlo_offers.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/text_util.h"

namespace {

constexpr bool AllMethodsFitTheSet() {
    for (const AuthMethodRow& row : kAuthMethodRows)
        if (row.method < 0 || row.method >= 64) return false;
    return true;
}
static_assert(AllMethodsFitTheSet(), "AuthMethodSet holds values 0 to 63");

}  // namespace

EhloOffers& EhloOffers::operator|=(const EhloOffers& other) {
    mechanisms |= other.mechanisms;
    startTls = startTls || other.startTls;
    return *this;
}

EhloOffers ParseEhloOffers(std::string_view reply) {
    const std::string upper = ToUpperAscii(std::string(reply));
    const auto has = [&upper](const char* keyword) { return upper.find(keyword) != std::string::npos; };
    EhloOffers offers;
    for (const AuthMethodRow& row : kAuthMethodRows)
        if (row.autoRank > 0 && has(row.saslName)) offers.mechanisms.Add(row.method);
    offers.startTls = has("STARTTLS");
    return offers;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next word of text at blanks.
std::string_view NextWord(std::string_view& text) {
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

void TakeMechanisms(EhloExtensions& ext, std::string_view words) {
    for (std::string_view word = NextWord(words); !word.empty(); word = NextWord(words)) {
        const std::string mechanism = ToUpperAscii(std::string(word));
        if (std::find(ext.authMechanisms.begin(), ext.authMechanisms.end(), mechanism) ==
            ext.authMechanisms.end())
            ext.authMechanisms.push_back(mechanism);
    }
}

void TakeExtension(EhloExtensions& ext, std::string_view line) {
    const std::string keyword = ToUpperAscii(std::string(NextWord(line)));
    if (keyword == "SIZE") {
        ext.size = true;
        const std::string_view limit = NextWord(line);
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(limit.data(), limit.data() + limit.size(), value);
        ext.sizeLimit = error == std::errc() && end == limit.data() + limit.size() ? value : 0;
    } else if (keyword == "PIPELINING") {
        ext.pipelining = true;
    } else if (keyword == "8BITMIME") {
        ext.eightBitMime = true;
    } else if (keyword == "SMTPUTF8") {
        ext.smtpUtf8 = true;
    } else if (keyword == "DSN") {
        ext.dsn = true;
    } else if (keyword == "CHUNKING") {
        ext.chunking = true;
    } else if (keyword == "ENHANCEDSTATUSCODES") {
        ext.enhancedStatusCodes = true;
    } else if (keyword == "STARTTLS") {
        ext.startTls = true;
    } else if (keyword == "AUTH") {
        TakeMechanisms(ext, line);
    } else if (keyword.starts_with("AUTH=")) {
        // The old form some servers still send: "AUTH=LOGIN PLAIN".
        TakeMechanisms(ext, std::string_view(keyword).substr(5));
        TakeMechanisms(ext, line);
    }
}

}  // namespace

EhloExtensions ParseEhloExtensions(std::string_view reply) {
    EhloExtensions ext;
    bool first = true;
    while (!reply.empty()) {
        const size_t end = reply.find('\n');
        std::string_view line = reply.substr(0, end);
        reply.remove_prefix(end == std::string_view::npos ? reply.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // "250-" or "250 ", then the greeting or one extension.
        if (line.size() < 4) continue;
        line.remove_prefix(4);
        if (first) {
            first = false;
            continue;
        }
        TakeExtension(ext, line);
    }
    return ext;
}
