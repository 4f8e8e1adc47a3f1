#include "smtp/ehlo_offers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OffersCase {
    const char* name;
    std::string reply;
    EhloOffers offers;
};

TEST(EhloOffers, KeywordsCountAnywhereInTheReply) {
    const std::vector<OffersCase> cases = {
        {"nothing", "250-mail.test\r\n250 SIZE 1000\r\n", {}},
        {"one AUTH line", "250-mail.test\r\n250 AUTH LOGIN PLAIN CRAM-MD5 NTLM\r\n",
         {.mechanisms = {AUTH_LOGIN, AUTH_NTLM, AUTH_CRAM_MD5, AUTH_PLAIN}}},
        {"the old AUTH= form", "250-mail.test\r\n250 AUTH=LOGIN\r\n", {.mechanisms = {AUTH_LOGIN}}},
        {"any case", "250-mail.test\r\n250-auth cram-md5\r\n250 StartTls\r\n",
         {.mechanisms = {AUTH_CRAM_MD5}, .startTls = true}},
        {"inside a longer token", "250-mail.test\r\n250 XSTARTTLSX PLAINLY\r\n", {.mechanisms = {AUTH_PLAIN}, .startTls = true}},
        {"on the greeting line", "250-LOGIN.example greets you\r\n250 8BITMIME\r\n",
         {.mechanisms = {AUTH_LOGIN}}},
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
    EXPECT_EQ(run, (EhloOffers{.mechanisms = {AUTH_LOGIN}, .startTls = true}));
}

struct ExtensionsCase {
    const char* name;
    std::string reply;
    EhloExtensions extensions;
};

TEST(EhloOffers, ExtensionsAreReadKeywordByKeyword) {
    const std::vector<ExtensionsCase> cases = {
        {"every known keyword",
         "250-mail.test\r\n250-SIZE 35882577\r\n250-PIPELINING\r\n250-8BITMIME\r\n250-SMTPUTF8\r\n"
         "250-DSN\r\n250-CHUNKING\r\n250 ENHANCEDSTATUSCODES\r\n",
         {.size = true,
          .sizeLimit = 35882577,
          .pipelining = true,
          .eightBitMime = true,
          .smtpUtf8 = true,
          .dsn = true,
          .chunking = true,
          .enhancedStatusCodes = true}},
        {"keywords in any case", "250-mail.test\r\n250-pipelining\r\n250 SmtpUtf8\r\n",
         {.pipelining = true, .smtpUtf8 = true}},
        {"SIZE without a limit", "250-mail.test\r\n250 SIZE\r\n", {.size = true}},
        {"a limit that is not a number", "250-mail.test\r\n250 SIZE 10MB\r\n",
         {.size = true}},
        {"a limit past 64 bits", "250-mail.test\r\n250 SIZE 99999999999999999999\r\n",
         {.size = true}},
        {"a bare LF line end", "250-mail.test\n250 DSN\n", {.dsn = true}},
        {"the greeting line names no extension", "250-PIPELINING greets you\r\n250 DSN\r\n",
         {.dsn = true}},
        {"a one-line reply has only the greeting", "250 SIZE\r\n", {}},
        {"a keyword inside a longer one", "250-mail.test\r\n250-XPIPELINING\r\n250 DSNX\r\n", {}},
        {"a keyword among a parameter", "250-mail.test\r\n250 X-EXT PIPELINING\r\n", {}},
        {"unknown keywords pass", "250-mail.test\r\n250-VRFY\r\n250 CHUNKING\r\n",
         {.chunking = true}},
        {"STARTTLS and the AUTH line", "250-mail.test\r\n250-STARTTLS\r\n250 AUTH login PLAIN\r\n",
         {.startTls = true, .authMechanisms = {"LOGIN", "PLAIN"}}},
        {"the old AUTH= form beside the new one",
         "250-mail.test\r\n250-AUTH=LOGIN CRAM-MD5\r\n250 AUTH LOGIN XOAUTH2\r\n",
         {.authMechanisms = {"LOGIN", "CRAM-MD5", "XOAUTH2"}}},
        {"STARTTLS or AUTH inside other words", "250-STARTTLS.example\r\n250-XSTARTTLS\r\n250 XAUTH LOGIN\r\n",
         {}},
        {"empty", "", {}},
    };
    for (const ExtensionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseEhloExtensions(c.reply), c.extensions);
    }
}

}  // namespace
