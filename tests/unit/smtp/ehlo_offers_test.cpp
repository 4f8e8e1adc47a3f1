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

struct ExtensionsCase {
    const char* name;
    std::string reply;
    EhloExtensions extensions;
};

EhloExtensions With(void (*set)(EhloExtensions&)) {
    EhloExtensions e;
    set(e);
    return e;
}

TEST(EhloOffers, ExtensionsAreReadKeywordByKeyword) {
    const std::vector<ExtensionsCase> cases = {
        {"every known keyword",
         "250-mail.test\r\n250-SIZE 35882577\r\n250-PIPELINING\r\n250-8BITMIME\r\n250-SMTPUTF8\r\n"
         "250-DSN\r\n250-CHUNKING\r\n250 ENHANCEDSTATUSCODES\r\n",
         {true, 35882577, true, true, true, true, true, true}},
        {"keywords in any case", "250-mail.test\r\n250-pipelining\r\n250 SmtpUtf8\r\n",
         With([](EhloExtensions& e) { e.pipelining = e.smtpUtf8 = true; })},
        {"SIZE without a limit", "250-mail.test\r\n250 SIZE\r\n", With([](EhloExtensions& e) { e.size = true; })},
        {"a limit that is not a number", "250-mail.test\r\n250 SIZE 10MB\r\n",
         With([](EhloExtensions& e) { e.size = true; })},
        {"a limit past 64 bits", "250-mail.test\r\n250 SIZE 99999999999999999999\r\n",
         With([](EhloExtensions& e) { e.size = true; })},
        {"a bare LF line end", "250-mail.test\n250 DSN\n", With([](EhloExtensions& e) { e.dsn = true; })},
        {"the greeting line names no extension", "250-PIPELINING greets you\r\n250 DSN\r\n",
         With([](EhloExtensions& e) { e.dsn = true; })},
        {"a one-line reply has only the greeting", "250 SIZE\r\n", {}},
        {"a keyword inside a longer one", "250-mail.test\r\n250-XPIPELINING\r\n250 DSNX\r\n", {}},
        {"a keyword among a parameter", "250-mail.test\r\n250 X-EXT PIPELINING\r\n", {}},
        {"unknown keywords pass", "250-mail.test\r\n250-VRFY\r\n250 CHUNKING\r\n",
         With([](EhloExtensions& e) { e.chunking = true; })},
        {"empty", "", {}},
    };
    for (const ExtensionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseEhloExtensions(c.reply), c.extensions);
    }
}

}  // namespace
