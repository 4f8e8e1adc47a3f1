// The lines the SASL mechanisms put on the wire and how they read the server's prompts,
// checked against known answers without a connection.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/auth/cram_md5.h"
#include "net/auth/login.h"
#include "net/auth/ntlm.h"
#include "net/auth/plain.h"
#include "platform/sec_status.h"

namespace {

// RFC 2195's example exchange.
const std::string kRfc2195Challenge = "<1896.697170952@postoffice.reston.mci.net>";

std::string CramMd5Line(const std::string& challenge, const std::string& user,
                        const std::string& password) {
    std::string line;
    EXPECT_TRUE(CramMd5Answer(challenge, user, password, line)) << user;
    return line;
}

}  // namespace

// User names and passwords are 8-bit text: UTF-8 and Latin-1 bytes go out unchanged
// inside the encoding, and empty values still make a line.
TEST(SaslAnswers, LinesAreTheKnownEncodings) {
    const struct {
        const char* what;
        std::string line;
        std::string expected;
    } cases[] = {
        {"LOGIN", LoginAnswer("alice"), "YWxpY2U=\r\n"},
        {"LOGIN empty", LoginAnswer(""), "\r\n"},
        {"LOGIN UTF-8", LoginAnswer("j\xC3\xBCrgen"), "asO8cmdlbg==\r\n"},
        {"LOGIN Latin-1", LoginAnswer("\xE9"), "6Q==\r\n"},
        {"PLAIN", PlainAnswer("alice", "pw"), "AGFsaWNlAHB3\r\n"},
        {"PLAIN empty", PlainAnswer("", ""), "AAA=\r\n"},
        {"PLAIN UTF-8", PlainAnswer("j\xC3\xBCrgen", "p\xC3\xA4sswort"), "AGrDvHJnZW4AcMOkc3N3b3J0\r\n"},
        {"PLAIN Latin-1", PlainAnswer("\xE9t\xE9", "x"), "AOl06QB4\r\n"},
        {"PLAINOLD", PlainOldAnswer("alice"), "alice\r\n"},
        {"PLAINOLD empty", PlainOldAnswer(""), "\r\n"},
        {"PLAINOLD UTF-8", PlainOldAnswer("p\xC3\xA4ss"), "p\xC3\xA4ss\r\n"},
        // "tim b913a602c7eda7a495b4e6e7334d3890"
        {"CRAM-MD5 RFC 2195", CramMd5Line(kRfc2195Challenge, "tim", "tanstaaftanstaaf"),
         "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n"},
        // An empty password is still a key: "tim 5d5f7ac2e54575c8145c2151a8ea8671"
        {"CRAM-MD5 empty password", CramMd5Line("<1.2@x>", "tim", ""),
         "dGltIDVkNWY3YWMyZTU0NTc1YzgxNDVjMjE1MWE4ZWE4Njcx\r\n"},
        // " 74e6f7298a9c2d168935f58c001bad88"
        {"CRAM-MD5 all empty", CramMd5Line("", "", ""),
         "IDc0ZTZmNzI5OGE5YzJkMTY4OTM1ZjU4YzAwMWJhZDg4\r\n"},
        // "j\xC3\xBCrgen 32d5c30fcadbe6c0812a9ccbbc57603a"
        {"CRAM-MD5 UTF-8", CramMd5Line(kRfc2195Challenge, "j\xC3\xBCrgen", "p\xC3\xA4sswort"),
         "asO8cmdlbiAzMmQ1YzMwZmNhZGJlNmMwODEyYTljY2JiYzU3NjAzYQ==\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

// LOGIN decodes its prompts leniently and accepts the draft's spelling; the older PLAIN
// variant compares the clear-text prompt as it stands.
TEST(SaslPrompts, EachMechanismReadsItsOwnPrompts) {
    enum Mechanism { Login, PlainOld };
    const struct {
        Mechanism mechanism;
        const char* reply;
        LoginPrompt which;
        bool asks;
    } cases[] = {
        {Login, "334 VXNlcm5hbWU6\r\n", LoginPrompt::UserName, true},       // Username:
        {Login, "334 VXNlcm5h bWU6\r\n", LoginPrompt::UserName, true},      // split by a space
        {Login, "334 dXNlcm5hbWU6", LoginPrompt::UserName, true},           // no line end
        {Login, "334 VXNlciBOYW1lAA==\r\n", LoginPrompt::UserName, true},   // "User Name\0"
        {Login, "334 UEFTU1dPUkQ6\r\n", LoginPrompt::Password, true},       // PASSWORD:
        {Login, "334 UGFzc3dvcmQ6\r\n", LoginPrompt::UserName, false},
        {Login, "334 VXNlcm5hbWU6\r\n", LoginPrompt::Password, false},
        {Login, "334 Username:\r\n", LoginPrompt::UserName, false},         // not encoded
        {Login, "334 \r\n", LoginPrompt::UserName, false},
        {Login, "334", LoginPrompt::UserName, false},
        {PlainOld, "334 Username:\r\n", LoginPrompt::UserName, true},
        {PlainOld, "334 USERNAME:\r\n", LoginPrompt::UserName, true},
        {PlainOld, "334 password:\r\n", LoginPrompt::Password, true},
        {PlainOld, "334 Password:", LoginPrompt::Password, true},
        {PlainOld, "334 Password:\r\n", LoginPrompt::UserName, false},
        {PlainOld, "334 User Name\r\n", LoginPrompt::UserName, false},
        {PlainOld, "334 VXNlcm5hbWU6\r\n", LoginPrompt::UserName, false},   // encoded
        {PlainOld, "334 Password\r\n", LoginPrompt::Password, false},
        {PlainOld, "334 \r\n", LoginPrompt::UserName, false},
    };
    for (const auto& c : cases) {
        const bool asks = c.mechanism == Login ? LoginAsks(c.reply, c.which)
                                               : PlainOldAsks(c.reply, c.which);
        EXPECT_EQ(asks, c.asks) << (c.mechanism == Login ? "LOGIN " : "PLAINOLD ") << c.reply;
    }
}

TEST(CramMd5, ChallengeIsTheDecodedPromptUpToTheFirstZeroByte) {
    const struct {
        const char* reply;
        std::string challenge;
    } cases[] = {
        {"334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n", kRfc2195Challenge},
        {"334 PGFAYj4AanVuaw==\r\n", "<a@b>"},  // "<a@b>\0junk"
        {"334 \r\n", ""},
        {"334", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CramMd5Challenge(c.reply), c.challenge) << c.reply;
}

TEST(NtlmLines, TokensTravelBase64EncodedAndOnlyTheCommandShows) {
    const std::vector<uint8_t> token = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 1, 0, 0, 0};
    EXPECT_EQ(NtlmNegotiateLine(token.data(), 12), "AUTH NTLM TlRMTVNTUAABAAAA\r\n");
    EXPECT_EQ(NtlmAuthenticateLine(token.data(), 12), "TlRMTVNTUAABAAAA\r\n");
    EXPECT_EQ(kNtlmCommand, "AUTH NTLM ");
}

// The decoded challenge must stay shorter than the buffer.
TEST(NtlmLines, ChallengeTokenFitsTheBufferOrIsRefused) {
    const struct {
        const char* reply;
        uint32_t capacity;
        int result;
        std::vector<uint8_t> token;
    } cases[] = {
        {"334 TlRMTVNTUAABAAAA\r\n", 64, 0, {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 1, 0, 0, 0}},
        {"334 TlRMTVNTUAABAAAA\r\n", 13, 0, {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 1, 0, 0, 0}},
        {"334 TlRMTVNTUAABAAAA\r\n", 12, SEC_E_INSUFFICIENT_MEMORY, {}},
        {"334 \r\n", 64, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer(c.capacity, 0xEE);
        uint32_t length = 0xFFFF;
        EXPECT_EQ(NtlmChallengeToken(c.reply, buffer.data(), c.capacity, &length), c.result)
            << c.reply << c.capacity;
        if (c.result != 0) continue;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), c.token)
            << c.reply << c.capacity;
    }
}
