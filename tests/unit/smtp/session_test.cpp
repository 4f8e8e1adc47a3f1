#include "smtp/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/settings.h"
#include "support/loopback_server.h"
#include "platform/system.h"
#include "smtp/reply_scan.h"
#include "support/settings_reset.h"

namespace {

using S = LoopbackServer;

// Reaches the socket directly, so the reply reader can be driven without a greeting.
class TestConnection : public CSmtpConnection {
public:
    void Open(unsigned port) { m_socket.Connect("127.0.0.1", port); }
};

uint32_t CodeOf(const std::function<void()>& f, std::string* text = nullptr) {
    try {
        f();
    } catch (const CMyException& e) {
        if (text) *text = e.Text();
        return e.Code();
    }
    return 0;
}

class SessionTest : public FreshSettingsTest {
protected:
    void SetUp() override {
        FreshSettingsTest::SetUp();
        gSettings.timeoutMs = 400;
    }
};

TEST_F(SessionTest, PlainTransactionOnTheWire) {
    S server({S::Send("220 ready\r\n"), S::Line(), S::Send("250 hi\r\n"),  // EHLO
              S::Line(), S::Send("250 ok\r\n"),                           // MAIL
              S::Line(), S::Send("251 will forward\r\n"),                 // RCPT
              S::Line(), S::Send("354 go\r\n"),                           // DATA
              S::Data(), S::Send("250 queued\r\n"),                       // end of data
              S::Line(), S::Send("250 reset\r\n"),                        // RSET
              S::Line(), S::Send("221 bye\r\n")});                        // QUIT
    CSmtpConnection c;
    c.SetHeloName("client.test");
    c.Connect("127.0.0.1", AUTH_NONE, "", "", server.Port(), false);
    EXPECT_TRUE(c.IsConnected());
    c.MailFrom("a@example.com");
    c.RcptTo("b@example.com");
    c.Data();
    c.Send("Subject: x\r\n\r\nbody");
    c.EndOfData();
    c.Reset();
    c.Disconnect(true);
    EXPECT_FALSE(c.IsConnected());
    server.Join();
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"EHLO client.test", "MAIL FROM:<a@example.com>",
                                                         "RCPT TO:<b@example.com>", "DATA", "RSET", "QUIT"}));
    EXPECT_EQ(server.Body(), "Subject: x\r\n\r\nbody\r\n.\r\n");
    EXPECT_EQ(c.LastReplyCode(), 221);
}

struct ReaderCase {
    const char* name;
    std::vector<std::string> pieces;
    bool close;        // the server closes after the pieces
    int outcome;       // 1 complete, 0 time-out, -1 closed (1226)
    int code;          // last reply code when complete
    std::string text;  // last response
};

TEST_F(SessionTest, ReplyReaderRules) {
    const std::vector<ReaderCase> cases = {
        {"single line", {"250 ok\r\n"}, false, 1, 250, "250 ok\r\n"},
        {"multi-line over several receives", {"250-a\r\n", "25", "0-b\r\n250", " c\r\n"}, false, 1, 250,
         "250-a\r\n250-b\r\n250 c\r\n"},
        {"only the last line's code counts", {"220-x\r\n354 y\r\n"}, false, 1, 354, "220-x\r\n354 y\r\n"},
        {"code-only last line never completes", {"250\r\n"}, false, 0, 0, "250\r\n"},
        {"five bytes never complete", {"25 \r\n"}, false, 0, 0, "25 \r\n"},
        {"empty last line never completes", {"250 ok\r\n\r\n"}, false, 0, 0, "250 ok\r\n\r\n"},
        {"a zero byte is kept as a byte", {std::string("220 a\0hidden", 12), "\r\n"}, false, 1, 220,
         std::string("220 a\0hidden\r\n", 14)},
        {"no digits gives code 0", {"abc def\r\n"}, false, 1, 0, "abc def\r\n"},
        {"closed mid-reply", {"250-a\r\n"}, true, -1, 0, "250-a\r\n"},
        {"two replies in one read", {"554 no\r\n220 hi\r\n"}, false, 0, 0, "554 no\r\n220 hi\r\n"},
        {"a reply followed by a partial one", {"250 ok\r\n2"}, false, 0, 0, "250 ok\r\n2"},
    };
    for (const ReaderCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        std::vector<S::Step> steps;
        for (const std::string& p : rc.pieces) {
            steps.push_back(S::Send(p));
            steps.push_back(S::Sleep(40));
        }
        if (rc.close) steps.push_back(S::Close());
        S server(steps);
        TestConnection c;
        c.Open(server.Port());
        std::string text;
        if (rc.outcome == -1) {
            std::string carried;
            EXPECT_EQ(CodeOf([&] { c.ReadReply(text); }, &carried), SystemErrorCode(1226));
            EXPECT_EQ(carried, rc.text);
        } else {
            EXPECT_EQ(c.ReadReply(text), rc.outcome == 1);
            if (rc.outcome == 1) {
                EXPECT_EQ(c.LastReplyCode(), rc.code);
                EXPECT_EQ(text, rc.text);
            }
        }
        EXPECT_EQ(c.LastResponse(), rc.text);
    }
}

struct RefusalCase {
    size_t refusedStep;  // 0 greeting, 1 EHLO, 2 MAIL, 3 RCPT, 4 DATA, 5 end, 6 RSET, 7 QUIT
    uint32_t number;
};

TEST_F(SessionTest, EachRefusedCommandRaisesItsProtocolError) {
    const std::vector<std::string> okReplies = {"220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n",
                                                "354 go\r\n",    "250 ok\r\n", "250 ok\r\n", "221 bye\r\n"};
    const std::vector<RefusalCase> cases = {{0, 512}, {1, 516}, {2, 519}, {3, 524},
                                            {4, 520}, {5, 521}, {6, 1502}, {7, 518}};
    for (const RefusalCase& rc : cases) {
        SCOPED_TRACE(rc.number);
        const std::string refusal = "554-refused\r\n554 really\r\n";
        std::vector<S::Step> steps;
        for (size_t i = 0; i <= rc.refusedStep; ++i) {
            if (i == 5) steps.push_back(S::Data());
            else if (i > 0) steps.push_back(S::Line());
            steps.push_back(S::Send(i == rc.refusedStep ? refusal : okReplies[i]));
        }
        S server(steps);
        CSmtpConnection c;
        std::string text;
        uint32_t code = CodeOf(
            [&] {
                c.Connect("127.0.0.1", AUTH_NONE, "", "", server.Port(), false);
                c.MailFrom("a@example.com");
                c.RcptTo("b@example.com");
                c.Data();
                c.EndOfData();
                c.Reset();
                c.Disconnect(true);
            },
            &text);
        EXPECT_EQ(code, ProtocolErrorCode(rc.number));
        EXPECT_EQ(text, refusal);
        c.Disconnect(false);
    }
}

TEST_F(SessionTest, AnEndlessReplyStopsAtTheCap) {
    std::vector<S::Step> steps;
    const std::string line = "250-" + std::string(1000, 'x') + "\r\n";
    for (size_t sent = 0; sent < 2 * kMaxReplyBytes; sent += line.size()) steps.push_back(S::Send(line));
    S server(steps);
    TestConnection c;
    c.Open(server.Port());
    std::string text;
    EXPECT_FALSE(c.ReadReply(text));
    EXPECT_GT(c.LastResponse().size(), kMaxReplyBytes);
    EXPECT_LT(c.LastResponse().size(), kMaxReplyBytes + CSmtpConnection::kReceiveBuffer);
}

TEST_F(SessionTest, BytesWaitingBeforeACommandAreNotItsReply) {
    // The server answers the end of data early, while the message is still coming.
    S server({S::Send("220 ready\r\n"), S::Line(), S::Send("250 hi\r\n"), S::Line(), S::Send("250 ok\r\n"),
              S::Line(), S::Send("250 ok\r\n"), S::Line(), S::Send("354 go\r\n"), S::Send("250 early\r\n"),
              S::Data(), S::Send("554 refused\r\n")});
    CSmtpConnection c;
    c.Connect("127.0.0.1", AUTH_NONE, "", "", server.Port(), false);
    c.MailFrom("a@example.com");
    c.RcptTo("b@example.com");
    c.Data();
    c.Send("Subject: x\r\n\r\nbody");
    ASSERT_TRUE(c.IsConnected());
    // Let the early reply arrive before the end of data is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string text;
    EXPECT_EQ(CodeOf([&] { c.EndOfData(); }, &text), ProtocolErrorCode(521));
    EXPECT_EQ(text, "250 early\r\n");
    c.Disconnect(false);
}

TEST_F(SessionTest, SocketFailureDuringACommandIsASystemError) {
    S server({S::Send("220 ready\r\n"), S::Line(), S::Send("250 hi\r\n"), S::Close()});
    CSmtpConnection c;
    c.Connect("127.0.0.1", AUTH_NONE, "", "", server.Port(), false);
    server.Join();
    std::string text = "unset";
    uint32_t code = CodeOf([&] { c.MailFrom("a@example.com"); }, &text);
    EXPECT_EQ(FacilityOf(code), kFacilitySystem);
    EXPECT_TRUE(text.empty());
}

TEST_F(SessionTest, SilentServerTimesOutWithTheGreetingError) {
    S server({S::Send("220-partial\r\n")});
    CSmtpConnection c;
    std::string text;
    EXPECT_EQ(CodeOf([&] { c.Connect("127.0.0.1", AUTH_NONE, "", "", server.Port(), false); }, &text),
              ProtocolErrorCode(512));
    EXPECT_EQ(text, "220-partial\r\n");
}

TEST_F(SessionTest, CapabilitiesAreRecordedFromEveryEhlo) {
    S server({S::Line(), S::Send("250-test\r\n250-AUTH=login cram-md5\r\n250 xSTARTTLSx\r\n")});
    TestConnection c;
    c.Open(server.Port());
    c.Ehlo("me", "", "", AUTH_NONE);
    EXPECT_EQ(c.Offers(), (EhloOffers{.mechanisms = {AUTH_LOGIN, AUTH_CRAM_MD5}, .startTls = true}));
}

TEST_F(SessionTest, AutoWithNothingAdvertisedSkipsAuthentication) {
    S server({S::Send("220 ready\r\n"), S::Line(), S::Send("250-test\r\n250 SIZE 100\r\n"), S::Line(),
              S::Send("221 bye\r\n")});
    CSmtpConnection c;
    c.SetHeloName("me");
    c.Connect("127.0.0.1", AUTH_AUTO, "user", "secret", server.Port(), false);
    c.Disconnect(true);
    server.Join();
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"EHLO me", "QUIT"}));
}

TEST_F(SessionTest, StartTlsRequestsThatAreRefusedEndWith1501) {
    struct Case {
        int startTls;
        int method;
    };
    for (Case k : {Case{0, AUTH_AUTO}, Case{1, AUTH_NONE}}) {
        SCOPED_TRACE(k.startTls);
        gSettings.startTls = k.startTls;
        S server({S::Send("220 ready\r\n"), S::Line(), S::Send("250-test\r\n250 STARTTLS\r\n"), S::Line(),
                  S::Send("454 not now\r\n")});
        CSmtpConnection c;
        c.SetHeloName("me");
        EXPECT_EQ(CodeOf([&] { c.Connect("127.0.0.1", k.method, "u", "p", server.Port(), false); }),
                  ProtocolErrorCode(1501));
        c.Disconnect(false);
        server.Join();
        EXPECT_EQ(server.Lines(), (std::vector<std::string>{"EHLO me", "STARTTLS"}));
    }
}

TEST_F(SessionTest, ImplicitTlsNeverTalksInTheClear) {
    S server({S::Send("220 plain greeting\r\n"), S::Sleep(300)});
    CSmtpConnection c;
    uint32_t code = CodeOf([&] { c.Connect("127.0.0.1", AUTH_NONE, "", "", server.Port(), true); });
    EXPECT_EQ(FacilityOf(code), kFacilitySecurity);
    EXPECT_FALSE(c.IsConnected());
    c.Disconnect(true);
    server.Join();
    EXPECT_EQ(server.Received().find("HELO"), std::string::npos);
    EXPECT_EQ(server.Received().find("EHLO"), std::string::npos);
}

TEST_F(SessionTest, TracesShowCommandsRepliesAndMaskSecrets) {
    for (int quiet : {0, 1}) {
        SCOPED_TRACE(quiet);
        gSettings.debug = 1;
        gSettings.debugTrace = 1;
        gSettings.quiet = quiet;
        S server({S::Send("220-one\r\n220 two\r\n"), S::Line(), S::Send("250 hi\r\n"), S::Line(), S::Line(),
                  S::Send("221 bye\r\n")});
        CSmtpConnection c;
        c.SetHeloName("me");
        testing::internal::CaptureStdout();
        c.Connect("127.0.0.1", AUTH_NONE, "", "", server.Port(), false);
        c.SendSecret("AUTH PLAIN c2VjcmV0\r\n", 11);
        c.Disconnect(true);
        std::string out = testing::internal::GetCapturedStdout();
        server.Join();
        EXPECT_NE(server.Received().find("AUTH PLAIN c2VjcmV0\r\n"), std::string::npos);
        EXPECT_NE(out.find("tarvelsend: EHLO me\n"), std::string::npos) << out;
        EXPECT_NE(out.find("tarvelsend: AUTH PLAIN ********\n"), std::string::npos) << out;
        EXPECT_NE(out.find("tarvelsend: QUIT\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("c2VjcmV0"), std::string::npos) << out;
        const bool echoed = out.find("SMTP server: 220-one\nSMTP server: 220 two\n") != std::string::npos;
        EXPECT_EQ(echoed, quiet == 0) << out;
    }
}

TEST_F(SessionTest, TraceOfAMultiLineBlockLabelsOnlyTheFirstLine) {
    gSettings.debugTrace = 1;
    S server({S::Data()});
    TestConnection c;
    c.Open(server.Port());
    testing::internal::CaptureStdout();
    c.Send("Subject: a\r\nTo: b\r\n");
    c.Send("\r\n");  // nothing left after the line end: no trace line
    c.Send("\r\n.\r\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "tarvelsend: Subject: a\nTo: b\ntarvelsend: \n.\n");
}

TEST_F(SessionTest, HeloNameMarkerMeansTheLocalHostName) {
    CSmtpConnection c;
    EXPECT_EQ(c.HeloName(), LocalHostName());
    c.SetHeloName("mail.example.org");
    EXPECT_EQ(c.HeloName(), "mail.example.org");
    c.SetHeloName("/296:");
    EXPECT_EQ(c.HeloName(), LocalHostName());
}

TEST_F(SessionTest, DestroyingAConnectedSessionSaysQuit) {
    S server({S::Send("220 ready\r\n"), S::Line(), S::Send("250 hi\r\n"), S::Line(), S::Send("221 bye\r\n")});
    {
        CSmtpConnection c;
        c.Connect("127.0.0.1", AUTH_NONE, "", "", server.Port(), false);
    }
    server.Join();
    ASSERT_EQ(server.Lines().size(), 2u);
    EXPECT_EQ(server.Lines()[1], "QUIT");
}

}  // namespace
