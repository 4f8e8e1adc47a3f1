// The authentication exchanges on the wire, against a scripted loopback server.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "support/loopback_server.h"
#include "mime/encodings.h"
#include "smtp/mail_errors.h"
#include "smtp/session.h"
#include "support/settings_reset.h"

namespace {

using S = LoopbackServer;

class AuthSmtpTest : public FreshSettingsTest {
protected:
    void SetUp() override {
        FreshSettingsTest::SetUp();
        gSettings.timeoutMs = 2000;
    }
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

// The token mechanisms: one AUTH line with the initial response, then either 235, or a
// refusal after which only an error document (334) is answered, with the mechanism's
// acknowledgement, before the final reply is reported.
TEST_F(AuthSmtpTest, TokenMechanismsSendTheInitialResponseAndAcknowledgeAnErrorDocument) {
    const std::string xoauth2 = "AUTH XOAUTH2 dXNlcj11AWF1dGg9QmVhcmVyIHQBAQ==";  // user=u^Aauth=Bearer t^A^A
    const std::string doc = "334 eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=\r\n";
    const struct {
        int method;
        std::vector<std::string> replies;
        std::vector<std::string> sentAfterAuth;  // lines after the AUTH line
        uint32_t error;                          // 0: authenticated
        const char* reported;                    // the reply the failure carries
    } cases[] = {
        {AUTH_XOAUTH2, {"235 ok\r\n"}, {}, 0, ""},
        {AUTH_XOAUTH2, {doc, "535 5.7.8 bad token\r\n"}, {""}, 541, "535 5.7.8 bad token\r\n"},
        {AUTH_XOAUTH2, {"535 5.7.8 no\r\n"}, {}, 541, "535 5.7.8 no\r\n"},
        {AUTH_XOAUTH2, {"250 what\r\n"}, {}, 541, "250 what\r\n"},
        {AUTH_OAUTHBEARER, {"235 ok\r\n"}, {}, 0, ""},
        {AUTH_OAUTHBEARER, {doc, "535 5.7.8 bad token\r\n"}, {"AQ=="}, 542, "535 5.7.8 bad token\r\n"},
        {AUTH_OAUTHBEARER, {"535 5.7.8 no\r\n"}, {}, 542, "535 5.7.8 no\r\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> all = {"250-test\r\n250 AUTH XOAUTH2 OAUTHBEARER\r\n"};
        all.insert(all.end(), c.replies.begin(), c.replies.end());
        S server(S::Dialogue(all));
        CSmtpConnection conn;
        conn.SetHeloName("client.test");
        uint32_t error = 0;
        std::string reported;
        try {
            conn.Connect("127.0.0.1", c.method, "u", "t", server.Port(), false);
        } catch (const CMyException& e) {
            error = e.Code();
            reported = e.Text();
        }
        conn.Disconnect(false);
        server.Join();
        const std::vector<std::string> lines = server.Lines();
        ASSERT_GE(lines.size(), 2u) << c.replies[0];
        if (c.method == AUTH_XOAUTH2) {
            EXPECT_EQ(lines[1], xoauth2);
        } else {
            // n,a=u,^Ahost=127.0.0.1^Aport=<port>^Aauth=Bearer t^A^A
            const std::string response = "n,a=u,\x01host=127.0.0.1\x01port=" + std::to_string(server.Port()) +
                                         "\x01" "auth=Bearer t\x01\x01";
            EXPECT_EQ(lines[1], "AUTH OAUTHBEARER " + Base64Encode(response.data(), response.size(), true));
        }
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.sentAfterAuth) << c.replies[0];
        EXPECT_EQ(error, c.error ? ProtocolErrorCode(c.error) : 0u) << c.replies[0];
        EXPECT_EQ(reported, c.reported) << c.replies[0];
    }
}

// Every mechanism of the table of methods opens with its own AUTH command, and a refusal of
// that command is a failure of the authentication step: a row given another mechanism's
// step, or none, shows here.
TEST_F(AuthSmtpTest, EveryMechanismOpensWithItsAuthCommandAndFailsAsAuthentication) {
    for (const AuthMethodRow& row : kAuthMethodRows) {
        if (*row.saslName == '\0') continue;
        SCOPED_TRACE(row.word);
        S server(S::Dialogue({"250-test\r\n250 AUTH LOGIN PLAIN CRAM-MD5 NTLM XOAUTH2 OAUTHBEARER\r\n",
                              "535 5.7.8 no\r\n"}));
        CSmtpConnection conn;
        conn.SetHeloName("client.test");
        uint32_t code = 0;
        try {
            conn.Connect("127.0.0.1", row.method, "u", "t", server.Port(), false);
        } catch (const CMyException& e) {
            code = e.Code();
        }
        conn.Disconnect(false);
        server.Join();
        const std::vector<std::string> lines = server.Lines();
        ASSERT_GE(lines.size(), 2u);
        const std::string command = std::string("AUTH ") + row.saslName;
        EXPECT_TRUE(lines[1] == command || lines[1].rfind(command + " ", 0) == 0) << lines[1];
        ASSERT_NE(code, 0u);
        EXPECT_EQ(ClassifyFailure(code, false, 535, FailureStep::Connect).step, FailureStep::Auth);
    }
}
