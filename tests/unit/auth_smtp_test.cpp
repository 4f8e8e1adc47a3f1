// The authentication exchanges on the wire, against a scripted loopback server.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "loopback_server.h"
#include "smtp/session.h"

namespace {

using S = LoopbackServer;

class AuthSmtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        gSettings = RunSettings{};
        gSettings.timeoutMs = 2000;
    }
    void TearDown() override { gSettings = RunSettings{}; }
};

std::vector<std::string> RunExchange(int method, const std::string& user, const std::string& password,
                                     const std::vector<std::string>& replies) {
    std::vector<std::string> all = {"250-test\r\n250 AUTH LOGIN CRAM-MD5\r\n"};
    all.insert(all.end(), replies.begin(), replies.end());
    S server(S::Dialogue(all));
    CSmtpConnection c;
    c.SetHeloName("client.test");
    c.Connect("127.0.0.1", method, user, password, server.Port(), false);
    c.Disconnect(false);
    server.Join();
    return server.Lines();
}

}  // namespace

// The published CRAM-MD5 example of RFC 2195: challenge
// "<1896.697170952@postoffice.reston.mci.net>", answer "tim b913a602c7eda7a495b4e6e7334d3890".
TEST_F(AuthSmtpTest, CramMd5AnswersWithUserAndLowerCaseHexDigest) {
    auto lines = RunExchange(AUTH_CRAM_MD5, "tim", "tanstaaftanstaaf",
                             {"334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n",
                              "235 ok\r\n"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "AUTH CRAM-MD5");
    EXPECT_EQ(lines[2], "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

TEST_F(AuthSmtpTest, LoginPromptsAreDecodedLenientlyAndCompareWithoutCase) {
    // "Username:" split by a space and "PASSWORD:" without padding.
    auto lines = RunExchange(AUTH_LOGIN, "alice", "pw",
                             {"334 VXNlcm5h bWU6\r\n", "334 UEFTU1dPUkQ6\r\n", "235 ok\r\n"});
    EXPECT_EQ(lines, (std::vector<std::string>{"EHLO client.test", "AUTH LOGIN", "YWxpY2U=", "cHc="}));
}

TEST_F(AuthSmtpTest, PlainSendsOneLineWithEmptyAuthorizationIdentity) {
    auto lines = RunExchange(AUTH_PLAIN, "alice", "pw", {"334 \r\n", "235 ok\r\n"});
    // "\0alice\0pw"
    EXPECT_EQ(lines, (std::vector<std::string>{"EHLO client.test", "AUTH PLAIN", "AGFsaWNlAHB3"}));
}
