#include "smtp/mail_parameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "core/settings.h"

namespace {

// The extensions of an EHLO reply that names these keywords, as the connection reads them.
EhloExtensions Offered(const std::vector<std::string>& keywords) {
    std::string reply = keywords.empty() ? "250 mx.example greets you\r\n" : "250-mx.example greets you\r\n";
    for (size_t i = 0; i < keywords.size(); ++i)
        reply += (i + 1 < keywords.size() ? "250-" : "250 ") + keywords[i] + "\r\n";
    return ParseEhloExtensions(reply);
}

const std::vector<std::string> kEverything = {"SIZE 10240000", "8BITMIME", "SMTPUTF8", "DSN"};

TEST(MailParameters, MailFromCarriesWhatTheServerOffers) {
    const DsnRequest retAndId{0, kRetHeaders, "abc"};
    const DsnRequest all{kNotifySuccess, kRetFull, "QQ314159"};
    const DsnRequest none;
    const DsnRequest envidPlus{0, 0, "a+b=c"};
    const DsnRequest envidCrLf{0, 0, "x\r\nRSET"};
    const DsnRequest delay{kNotifyDelay, 0, ""};
    const DsnRequest never{kNotifyNever, 0, ""};
    struct Case {
        const char* name;
        std::vector<std::string> offered;
        std::optional<uint64_t> size;
        bool eightBit;
        bool smtpUtf8;
        DsnRequest dsn;
        std::string text;
        bool dsnLeftOut;
    };
    const std::vector<Case> cases = {
        {"nothing offered, nothing asked", {}, std::nullopt, false, false, none, "", false},
        {"nothing offered: every parameter left out", {}, 1234, true, true, all, "", true},
        {"size", {"SIZE 10240000"}, 1234, false, false, none, " SIZE=1234", false},
        {"size without a limit is still declared", {"SIZE"}, 1234, false, false, none, " SIZE=1234", false},
        {"size not known before DATA", {"SIZE 1000"}, std::nullopt, false, false, none, "", false},
        {"7-bit content needs no BODY", {"8BITMIME"}, std::nullopt, false, false, none, "", false},
        {"8-bit content", {"8BITMIME"}, std::nullopt, true, false, none, " BODY=8BITMIME", false},
        {"8-bit content, no 8BITMIME", {"SIZE"}, std::nullopt, true, false, none, "", false},
        {"SMTPUTF8 only when an address needs it", {"SMTPUTF8"}, std::nullopt, false, false, none, "", false},
        {"SMTPUTF8", {"SMTPUTF8"}, std::nullopt, false, true, none, " SMTPUTF8", false},
        {"RET and ENVID", {"DSN"}, std::nullopt, false, false, retAndId, " RET=HDRS ENVID=abc", false},
        {"ENVID as xtext", {"DSN"}, std::nullopt, false, false, envidPlus, " ENVID=a+2Bb+3Dc", false},
        // Even an id the option check would refuse cannot end the command or add one.
        {"ENVID cannot smuggle a command", {"DSN"}, std::nullopt, false, false, envidCrLf,
         " ENVID=x+0D+0ARSET", false},
        {"NOTIFY alone goes on RCPT", {"DSN"}, std::nullopt, false, false, delay, "", false},
        {"NOTIFY alone without DSN is noted", {"SIZE"}, std::nullopt, false, false, never, "", true},
        {"all, in order", kEverything, 1234, true, true, all,
         " SIZE=1234 BODY=8BITMIME SMTPUTF8 RET=FULL ENVID=QQ314159", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MailFacts facts{c.size, c.eightBit, c.smtpUtf8, c.dsn};
        const MailParameters got = BuildMailParameters(Offered(c.offered), facts);
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.dsnLeftOut, c.dsnLeftOut);
    }
}

TEST(MailParameters, RcptToCarriesNotifyAndTheOriginalRecipient) {
    const DsnRequest successDelay{kNotifySuccess | kNotifyDelay, 0, ""};
    const DsnRequest failure{kNotifyFailure, 0, ""};
    const DsnRequest none;
    const DsnRequest never{kNotifyNever, 0, ""};
    const DsnRequest retFull{0, kRetFull, ""};
    const std::string plusses(200, '+');
    struct Case {
        const char* name;
        std::vector<std::string> offered;
        DsnRequest dsn;
        std::string recipient;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no DSN offered", {"SIZE"}, successDelay, "bob@example.com", ""},
        {"no DSN asked", {"DSN"}, none, "bob@example.com", ""},
        {"notify list", {"DSN"}, successDelay, "bob@example.com",
         " NOTIFY=SUCCESS,DELAY ORCPT=rfc822;bob@example.com"},
        {"never", {"DSN"}, never, "bob@example.com", " NOTIFY=NEVER ORCPT=rfc822;bob@example.com"},
        {"RET alone still names the recipient", {"DSN"}, retFull, "bob@example.com",
         " ORCPT=rfc822;bob@example.com"},
        {"xtext of + and =", {"DSN"}, failure, "a+tag=1@example.com",
         " NOTIFY=FAILURE ORCPT=rfc822;a+2Btag+3D1@example.com"},
        {"quoted local part", {"DSN"}, failure, "\"a\\b\"@example.com",
         " NOTIFY=FAILURE ORCPT=rfc822;\"a\\b\"@example.com"},
        // The address as given, not its A-label form, in the 7-bit form of RFC 6533.
        {"UTF-8 address", {"DSN"}, failure, "j\xC3\xB6s\xC3\xA9@b\xC3\xBC" "cher.example",
         " NOTIFY=FAILURE ORCPT=utf-8;j\\x{F6}s\\x{E9}@b\\x{FC}cher.example"},
        {"UTF-8 address with SMTPUTF8 offered", {"DSN", "SMTPUTF8"}, failure, "\xC3\xBC+1@example.com",
         " NOTIFY=FAILURE ORCPT=utf-8;\\x{FC}\\x{2B}1@example.com"},
        {"beyond the BMP", {"DSN"}, failure, "\xF0\x9F\x98\x80@example.com",
         " NOTIFY=FAILURE ORCPT=utf-8;\\x{1F600}@example.com"},
        {"not UTF-8: no ORCPT", {"DSN"}, failure, "j\xF6s\xE9@example.com", " NOTIFY=FAILURE"},
        {"no address: no ORCPT", {"DSN"}, failure, "", " NOTIFY=FAILURE"},
        // Beyond the 500 characters RFC 3461 lets NOTIFY and ORCPT add.
        {"too long for ORCPT", {"DSN"}, failure, plusses + "@example.com", " NOTIFY=FAILURE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildRcptParameters(Offered(c.offered), c.dsn, c.recipient), c.text);
    }
}

TEST(MailParameters, Xtext) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"abc-123", "abc-123"},
        {"!~", "!~"},
        {"+", "+2B"},
        {"=", "+3D"},
        {" ", "+20"},
        {"\r\n", "+0D+0A"},
        {std::string(1, '\0'), "+00"},
        {"\x7F", "+7F"},
        {"\xC3\xA9", "+C3+A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Xtext(c.in), c.out) << c.in;
}

TEST(MailParameters, Utf8AddrXtext) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a.b@example.com", "a.b@example.com"},
        {"\\+= ", "\\x{5C}\\x{2B}\\x{3D}\\x{20}"},
        {"\x7F", "\\x{7F}"},
        {"\x01\x09\x10\x19", "\\x{01}\\x{09}\\x{10}\\x{19}"},
        {"\xC3\xA9", "\\x{E9}"},
        {"\xC4\x81", "\\x{101}"},
        {"\xE2\x82\xAC", "\\x{20AC}"},
        {"\xF0\x9F\x98\x80", "\\x{1F600}"},
        {"\xF4\x8F\xBF\xBF", "\\x{10FFFF}"},
        // Controls the form has no HEXPOINT for, and bytes that are not UTF-8.
        {"a\nb", ""},
        {"a\x1F", ""},
        {std::string("a\0b", 3), ""},
        {"\xC3", ""},
        {"\xED\xA0\x80", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8AddrXtext(c.in), c.out) << c.in;
}

TEST(MailParameters, SizeGate) {
    constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();
    const struct {
        const char* name;
        std::vector<std::string> offered;
        uint64_t size;
        bool exceeds;
    } cases[] = {
        {"no SIZE", {"DSN"}, kHuge, false},
        {"SIZE without a limit", {"SIZE"}, kHuge, false},
        {"SIZE 0", {"SIZE 0"}, kHuge, false},
        {"not a number", {"SIZE 10M"}, kHuge, false},
        {"at the limit", {"SIZE 10240000"}, 10240000, false},
        {"one byte over", {"SIZE 10240000"}, 10240001, true},
        {"far over", {"SIZE 1"}, kHuge, true},
    };
    for (const auto& c : cases) EXPECT_EQ(ExceedsSizeLimit(Offered(c.offered), c.size), c.exceeds) << c.name;
    EXPECT_EQ(SizeLimitError(12345678, 10240000),
              "Error: the message is 12345678 bytes, larger than the server's limit of 10240000 bytes");
}

TEST(MailParameters, AddressForServer) {
    const std::string jose = "j\xC3\xB6s\xC3\xA9@example.com";
    const struct {
        const char* name;
        std::vector<std::string> offered;
        std::string address;
        int exitCode;
        std::string sent;
        bool smtpUtf8;
    } cases[] = {
        {"ASCII", {}, "bob@example.com", 0, "bob@example.com", false},
        {"null sender", {}, "", 0, "", false},
        {"domain to A-labels", {}, "user@b\xC3\xBC" "cher.example", 0, "user@xn--bcher-kva.example", false},
        {"local part needs SMTPUTF8", {}, jose, kExitNeedsSmtpUtf8, "", false},
        {"with SMTPUTF8 it goes as UTF-8", {"SMTPUTF8"}, jose, 0, jose, true},
        {"and its domain as A-labels", {"SMTPUTF8"}, "j\xC3\xB6s\xC3\xA9@b\xC3\xBC" "cher.example", 0,
         "j\xC3\xB6s\xC3\xA9@xn--bcher-kva.example", true},
        {"no form at all", {"SMTPUTF8"}, "@example.com", kExitNotOneMailbox, "", false},
        {"not UTF-8", {"SMTPUTF8"}, "j\xF6s\xE9@example.com", kExitNotOneMailbox, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerAddress got = AddressForServer(Offered(c.offered), c.address);
        EXPECT_EQ(got.exitCode, c.exitCode);
        EXPECT_EQ(got.address, c.sent);
        EXPECT_EQ(got.smtpUtf8, c.smtpUtf8);
        EXPECT_EQ(got.error.empty(), c.exitCode == 0) << got.error;
    }
    EXPECT_EQ(AddressForServer({}, jose).error,
              "Error: the server does not offer SMTPUTF8, which this address needs (its local "
              "part is not ASCII): " + jose);
}

}  // namespace
