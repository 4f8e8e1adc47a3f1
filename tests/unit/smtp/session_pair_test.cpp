// The session's dialogue driven over a socket pair in one thread: what goes on the wire,
// and how each step ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "mime/message.h"
#include "mime/writer.h"
#include "platform/errors.h"
#include "smtp/mail_exception.h"
#include "smtp/reply_scan.h"
#include "support/pair_session.h"
#include "support/settings_reset.h"
#include "support/stuffer_util.h"

namespace {

struct Dialogue {
    const char* name;
    int method;
    std::vector<PeerReply> replies;
    std::function<void(PairSession&)> then;  // after the greeting; may be empty
    std::string sent;                        // every byte the client wrote
    uint32_t error;                          // 0: the dialogue succeeds
    std::string lastResponse;
    bool closed = false;  // the connection must be closed afterwards, whatever the outcome
    bool timedOut = false;  // the failure is a wait that ran out
};

const char kGreeting[] = "220 mail.test ready\r\n";

uint32_t Play(const Dialogue& d, PairSession& c) {
    try {
        c.Open(d.method, "u", "p");
        if (d.then) d.then(c);
    } catch (const CMyException& e) {
        EXPECT_EQ(e.Text(), d.lastResponse);
        EXPECT_EQ(e.TimedOut(), d.timedOut);
        if (e.TimedOut()) {
            EXPECT_EQ(e.WaitedMs(), 100);
        }
        return e.Code();
    }
    return 0;
}

// A step that fails, then the end of the connection with QUIT where it makes sense.
std::function<void(PairSession&)> ThenQuit(std::function<void(PairSession&)> step) {
    return [step](PairSession& c) {
        try {
            step(c);
        } catch (const CMyException&) {
            c.Disconnect(true);
            throw;
        }
    };
}

void Transaction(PairSession& c) {
    c.MailFrom("a@example.com");
    c.RcptTo("b@example.com");
    c.RcptTo("c@example.com");
    c.Data();
    c.Send("Subject: x\r\n\r\nbody");
    c.EndOfData();
}

// A fixed Date line, so that two writes of one message give the same bytes.
class FixedDateMessage : public CMailMessage {
public:
    std::string DateHeader() override { return "Date: Thu, 1 Jan 2026 00:00:00 +0000"; }
};

class StringSink : public CMessageSink {
public:
    void Write(const char* data, size_t length) override { text.append(data, length); }
    using CMessageSink::Write;
    std::string text;
};

class SessionPairTest : public FreshSettingsTest {
protected:
    void SetUp() override {
        FreshSettingsTest::SetUp();
        // Short, as some dialogues wait for a reply that never comes.
        gSettings.timeoutMs = 100;
    }
};

TEST_F(SessionPairTest, Dialogues) {
    const std::string ehlo = "EHLO me\r\n";
    const std::string transaction =
        "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\nRCPT TO:<c@example.com>\r\n"
        "DATA\r\nSubject: x\r\n\r\nbody\r\n.\r\n";
    const std::string overCap = "250 " + std::string(kMaxReplyBytes, 'x') + "\r\n";
    const std::vector<Dialogue> cases = {
        {"greeting and EHLO without a login", AUTH_NONE, {kGreeting, "250 hi\r\n"}, nullptr, ehlo, 0, "250 hi\r\n"},
        {"multi-line greeting", AUTH_NONE, {"220-one\r\n220 two\r\n", "250 hi\r\n"}, nullptr, ehlo, 0,
         "250 hi\r\n"},
        {"refused greeting", AUTH_NONE, {"554-go\r\n554 away\r\n"}, nullptr, "", ProtocolErrorCode(kErrGreeting),
         "554-go\r\n554 away\r\n"},
        {"a code-only final line never completes", AUTH_NONE, {"220\r\n"}, nullptr, "",
         ProtocolErrorCode(kErrGreeting), "220\r\n", false, true},
        {"hang-up before the greeting", AUTH_NONE, {HangUp()}, nullptr, "", SystemErrorCode(ERR_GRACEFUL_DISCONNECT),
         ""},
        {"hang-up in the middle of a reply", AUTH_NONE, {kGreeting, HangUp("250-mail.test\r\n")}, nullptr, ehlo,
         SystemErrorCode(ERR_GRACEFUL_DISCONNECT), "250-mail.test\r\n"},
        {"EHLO unknown: HELO on the same connection", AUTH_NONE, {kGreeting, "502 no\r\n", "250 hi\r\n"},
         nullptr, ehlo + "HELO me\r\n", 0, "250 hi\r\n"},
        {"EHLO unknown, refused HELO", AUTH_NONE, {kGreeting, "500 what\r\n", "550 no\r\n"}, nullptr,
         ehlo + "HELO me\r\n", ProtocolErrorCode(kErrHelo), "550 no\r\n"},
        {"EHLO refused for another reason: no HELO", AUTH_NONE, {kGreeting, "554 go away\r\n"}, nullptr, ehlo,
         ProtocolErrorCode(kErrEhlo), "554 go away\r\n"},
        {"refused EHLO", AUTH_LOGIN, {kGreeting, "502 no\r\n"}, nullptr, "EHLO me\r\n", ProtocolErrorCode(kErrEhlo),
         "502 no\r\n"},
        {"AUTO with nothing offered does not authenticate", AUTH_AUTO,
         {kGreeting, "250-mail.test\r\n250 SIZE 1000\r\n"}, nullptr, "EHLO me\r\n", 0,
         "250-mail.test\r\n250 SIZE 1000\r\n"},
        {"AUTO runs the preferred mechanism offered", AUTH_AUTO,
         {kGreeting, "250-mail.test\r\n250 AUTH LOGIN PLAIN\r\n", "334 \r\n", "235 ok\r\n"}, nullptr,
         "EHLO me\r\nAUTH PLAIN\r\nAHUAcA==\r\n", 0, "235 ok\r\n"},
        {"AUTO upgrades before any password where TLS is offered", AUTH_AUTO,
         {kGreeting, "250-mail.test\r\n250-AUTH LOGIN\r\n250 STARTTLS\r\n", "454 not now\r\n"}, nullptr,
         "EHLO me\r\nSTARTTLS\r\n", ProtocolErrorCode(kErrStartTls), "454 not now\r\n"},
        {"a transaction, 251 accepted for a recipient", AUTH_NONE,
         {kGreeting, "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "251 forwarded\r\n", "354 go\r\n", "250 queued\r\n"},
         Transaction, ehlo + transaction, 0, "250 queued\r\n"},
        {"refused recipient", AUTH_NONE, {kGreeting, "250 hi\r\n", "250 ok\r\n", "550 no such user\r\n"},
         Transaction, ehlo + "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n",
         ProtocolErrorCode(kErrRcptTo), "550 no such user\r\n"},
        {"refused end of data", AUTH_NONE,
         {kGreeting, "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "554 spam\r\n"},
         Transaction, ehlo + transaction, ProtocolErrorCode(kErrEndOfData), "554 spam\r\n"},
        {"a reply waiting before a command is not its reply", AUTH_NONE, {kGreeting, "250 hi\r\n"},
         [](PairSession& c) {
             c.Peer().Send("250 stray\r\n");
             c.MailFrom("a@example.com");
         },
         ehlo, ProtocolErrorCode(kErrMailFrom), "250 stray\r\n"},
        {"a reply that came during the data is refused at its end", AUTH_NONE,
         {kGreeting, "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"},
         [](PairSession& c) {
             c.MailFrom("a@example.com");
             c.RcptTo("b@example.com");
             c.Data();
             c.Send("body");
             c.Peer().Send("250 early\r\n");
             c.EndOfData();
         },
         ehlo + "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\nDATA\r\nbody",
         ProtocolErrorCode(kErrEndOfData), "250 early\r\n"},
        {"two replies in one read", AUTH_NONE, {kGreeting, "250 hi\r\n", "250 ok\r\n250 again\r\n"},
         [](PairSession& c) { c.MailFrom("a@example.com"); }, ehlo + "MAIL FROM:<a@example.com>\r\n",
         ProtocolErrorCode(kErrMailFrom), "250 ok\r\n250 again\r\n"},
        {"reset", AUTH_NONE, {kGreeting, "250 hi\r\n", "250 reset\r\n"}, [](PairSession& c) { c.Reset(); },
         ehlo + "RSET\r\n", 0, "250 reset\r\n"},
        {"refused reset", AUTH_NONE, {kGreeting, "250 hi\r\n", "421 closing\r\n"}, [](PairSession& c) { c.Reset(); },
         ehlo + "RSET\r\n", ProtocolErrorCode(kErrRset), "421 closing\r\n"},
        {"quit", AUTH_NONE, {kGreeting, "250 hi\r\n", "221 bye\r\n"}, [](PairSession& c) { c.Disconnect(true); },
         ehlo + "QUIT\r\n", 0, "221 bye\r\n", true},
        {"refused quit still closes", AUTH_NONE, {kGreeting, "250 hi\r\n", "500 what\r\n"},
         [](PairSession& c) { c.Disconnect(true); }, ehlo + "QUIT\r\n", ProtocolErrorCode(kErrQuit),
         "500 what\r\n", true},
        // A server that never answers: each wait ends once and names its step; after it
        // no QUIT waits a second time.
        {"no greeting", AUTH_NONE, {}, nullptr, "", ProtocolErrorCode(kErrGreeting), "",
         false, true},
        {"half a greeting", AUTH_NONE, {"220-mail.test\r\n"}, nullptr, "", ProtocolErrorCode(kErrGreeting),
         "220-mail.test\r\n", false, true},
        {"no reply to EHLO", AUTH_LOGIN, {kGreeting}, nullptr, "EHLO me\r\n", ProtocolErrorCode(kErrEhlo), "",
         false, true},
        {"no reply to AUTH LOGIN", AUTH_LOGIN, {kGreeting, "250-mail.test\r\n250 AUTH LOGIN\r\n"}, nullptr,
         "EHLO me\r\nAUTH LOGIN\r\n", ProtocolErrorCode(kErrLoginAuth), "", false, true},
        {"no reply to the user name", AUTH_LOGIN,
         {kGreeting, "250-mail.test\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"}, nullptr,
         "EHLO me\r\nAUTH LOGIN\r\ndQ==\r\n", ProtocolErrorCode(kErrLoginUser), "", false, true},
        {"no reply to MAIL, then no QUIT", AUTH_NONE, {kGreeting, "250 hi\r\n"},
         ThenQuit([](PairSession& c) { c.MailFrom("a@example.com"); }), ehlo + "MAIL FROM:<a@example.com>\r\n",
         ProtocolErrorCode(kErrMailFrom), "", true, true},
        {"no reply to the end of data", AUTH_NONE,
         {kGreeting, "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"}, Transaction,
         ehlo + transaction, ProtocolErrorCode(kErrEndOfData), "", false, true},
        {"no reply to QUIT", AUTH_NONE, {kGreeting, "250 hi\r\n"}, [](PairSession& c) { c.Disconnect(true); },
         ehlo + "QUIT\r\n", ProtocolErrorCode(kErrQuit), "", true, true},
        // The reply cap holds for a reply that ends well, too.
        {"a complete reply past the cap", AUTH_NONE, {kGreeting, overCap.c_str()}, nullptr, ehlo,
         ProtocolErrorCode(kErrEhlo), overCap},
    };
    for (const Dialogue& d : cases) {
        SCOPED_TRACE(d.name);
        gSettings = RunSettings{};
        gSettings.timeoutMs = 100;
        PairSession c(d.replies);
        c.SetHeloName("me");
        EXPECT_EQ(Play(d, c), d.error);
        EXPECT_EQ(c.Sent(), d.sent);
        EXPECT_EQ(c.LastResponse(), d.lastResponse);
        EXPECT_EQ(c.RepliesLeft(), 0u) << "the dialogue ended early";
        if (d.closed) {
            EXPECT_FALSE(c.IsConnected());
        }
        c.Disconnect(false);
    }
}

// The greeting of a run without a login, by the settings that shape it.
TEST_F(SessionPairTest, GreetingWithoutLogin) {
    struct Case {
        const char* name;
        int oldStyle;
        int startTls;
        std::vector<PeerReply> replies;
        std::string sent;
        uint32_t error;
        bool pipelining;  // what the session holds of the server's extensions afterwards
    };
    const std::vector<Case> cases = {
        {"EHLO, and its extensions hold", 0, 0, {kGreeting, "250-mail.test\r\n250 PIPELINING\r\n"}, "EHLO me\r\n",
         0, true},
        {"-OLDSTYLE keeps HELO", 1, 0, {kGreeting, "250 hi\r\n"}, "HELO me\r\n", 0, false},
        {"EHLO unknown: HELO, and no extensions", 0, 0, {kGreeting, "502 unknown\r\n", "250 hi\r\n"},
         "EHLO me\r\nHELO me\r\n", 0, false},
        {"STARTTLS needs EHLO: its refusal stands", 0, 1, {kGreeting, "502 unknown\r\n"}, "EHLO me\r\n",
         ProtocolErrorCode(kErrEhlo), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        gSettings = RunSettings{};
        gSettings.timeoutMs = 100;
        gSettings.oldStyle = k.oldStyle;
        gSettings.startTls = k.startTls;
        PairSession c(k.replies);
        c.SetHeloName("me");
        uint32_t error = 0;
        try {
            c.Open(AUTH_NONE);
        } catch (const CMyException& e) {
            error = e.Code();
        }
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(c.Sent(), k.sent);
        EXPECT_EQ(c.Extensions().pipelining, k.pipelining);
        EXPECT_EQ(c.RepliesLeft(), 0u);
        c.Disconnect(false);
    }
}

// A composed message goes out as the writer's bytes stuffed as one stream, wherever its
// pieces begin, and its end-of-data line always follows a line end of its own. (A text
// past the gathering buffer is more than a socket pair holds: the end-to-end tests
// send one.)
TEST_F(SessionPairTest, ComposedMessageGoesOutStuffed) {
    struct Case {
        const char* name;
        std::function<void(CMailMessage&)> setup;
        std::vector<std::string> found;  // in the data
        std::string end;                 // the data's last bytes
    } cases[] = {
        {"a dot at a line start in a header line and in the text",
         [](CMailMessage& m) {
             m.AddHeaderLine(".X-Odd: header");
             m.SetPlainText(".first\n.second");
         },
         {"\r\n..X-Odd: header\r\n"}, "\r\n\r\n..first\r\n..second\r\n.\r\n"},
        {"a text that ends its last line", [](CMailMessage& m) { m.SetPlainText("last\n"); }, {},
         "\r\n\r\nlast\r\n\r\n.\r\n"},
        {"no text", [](CMailMessage& m) { m.SetPlainText(""); }, {}, "\r\n\r\n\r\n.\r\n"},
        {"a part's text",
         [](CMailMessage& m) {
             m.SetMime(1);
             m.SetPlainText(".dot");
             m.m_root.m_boundary = "B";
         },
         {"\r\n\r\n..dot\r\n--B--"}, "\r\n--B--\r\n.\r\n"},
    };
    const std::string opening =
        "EHLO me\r\nMAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\nDATA\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedDateMessage m;
        m.m_mailer = "";
        m.m_from = CMailAddress("a@example.com");
        m.AddRecipientList("b@example.com", kRecipientTo);
        c.setup(m);
        PairSession session({kGreeting, "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                             "250 queued\r\n"});
        session.SetHeloName("me");
        session.Open(AUTH_NONE);
        session.SendMessage(m);
        const std::string& sent = session.Sent();
        ASSERT_EQ(sent.rfind(opening, 0), 0u);
        const std::string data = sent.substr(opening.size());
        for (const std::string& piece : c.found) EXPECT_NE(data.find(piece), std::string::npos) << piece;
        ASSERT_GE(data.size(), c.end.size());
        EXPECT_EQ(data.substr(data.size() - c.end.size()), c.end);
        // The same bytes as the whole message stuffed at once.
        StringSink whole;
        WriteMessageText(m, whole);
        EXPECT_EQ(data, StuffWhole(whole.text + "\r\n"));
        session.Disconnect(false);
    }
}

}  // namespace
