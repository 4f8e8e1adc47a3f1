#include "smtp/ehlo_offers.h"

#include <string>

#include "app/text_util.h"

EhloOffers& EhloOffers::operator|=(const EhloOffers& other) {
    login = login || other.login;
    ntlm = ntlm || other.ntlm;
    cramMd5 = cramMd5 || other.cramMd5;
    plain = plain || other.plain;
    startTls = startTls || other.startTls;
    return *this;
}

EhloOffers ParseEhloOffers(std::string_view reply) {
    const std::string upper = ToUpperAscii(std::string(reply));
    const auto has = [&upper](const char* keyword) { return upper.find(keyword) != std::string::npos; };
    EhloOffers offers;
    offers.login = has("LOGIN");
    offers.ntlm = has("NTLM");
    offers.cramMd5 = has("CRAM-MD5");
    offers.plain = has("PLAIN");
    offers.startTls = has("STARTTLS");
    return offers;
}
