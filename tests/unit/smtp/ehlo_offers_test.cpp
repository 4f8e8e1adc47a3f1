#include "smtp/ehlo_offers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OffersCase {
    const char* name;
    std::string reply;
    EhloOffers offers;  // login, ntlm, cramMd5, plain, startTls
};

TEST(EhloOffers, KeywordsCountAnywhereInTheReply) {
    const std::vector<OffersCase> cases = {
        {"nothing", "250-mail.test\r\n250 SIZE 1000\r\n", {}},
        {"one AUTH line", "250-mail.test\r\n250 AUTH LOGIN PLAIN CRAM-MD5 NTLM\r\n", {true, true, true, true, false}},
        {"the old AUTH= form", "250-mail.test\r\n250 AUTH=LOGIN\r\n", {true, false, false, false, false}},
        {"any case", "250-mail.test\r\n250-auth cram-md5\r\n250 StartTls\r\n", {false, false, true, false, true}},
        {"inside a longer token", "250-mail.test\r\n250 XSTARTTLSX PLAINLY\r\n", {false, false, false, true, true}},
        {"on the greeting line", "250-LOGIN.example greets you\r\n250 8BITMIME\r\n",
         {true, false, false, false, false}},
        {"CRAM-MD5 needs its hyphen", "250 AUTH CRAMMD5\r\n", {}},
        {"empty", "", {}},
    };
    for (const OffersCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseEhloOffers(c.reply), c.offers);
    }
}

TEST(EhloOffers, OffersOfSeveralRepliesAddUp) {
    EhloOffers run = ParseEhloOffers("250-a\r\n250 STARTTLS\r\n");
    run |= ParseEhloOffers("250-a\r\n250 AUTH LOGIN\r\n");
    run |= ParseEhloOffers("250 a\r\n");
    EXPECT_EQ(run, (EhloOffers{true, false, false, false, true}));
}

}  // namespace
