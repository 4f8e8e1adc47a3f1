// The envelope a server's EHLO extensions shape, on the wire of a socket pair: the
// addresses in the form the server takes, MAIL's SIZE, BODY, SMTPUTF8 and DSN parameters,
// RCPT's DSN parameters, and the checks that end a run before its first MAIL.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "mime/message.h"
#include "smtp/send_driver.h"
#include "smtp/session.h"
#include "support/pair_session.h"
#include "support/scratch_dir.h"

namespace {

const char kGreeting[] = "220 mail.test ready\r\n";

// The EHLO reply of a server that offers these keywords.
std::string EhloReply(const std::vector<std::string>& keywords) {
    std::string reply = "250";
    reply += keywords.empty() ? " " : "-";
    reply += "mail.test\r\n";
    for (size_t i = 0; i < keywords.size(); ++i)
        reply += (i + 1 == keywords.size() ? "250 " : "250-") + keywords[i] + "\r\n";
    return reply;
}

MailFacts Sized(uint64_t size) {
    MailFacts facts;
    facts.size = size;
    return facts;
}

// A fixed Date line, so that a message measured and then written gives the same bytes.
class FixedDateMessage : public CMailMessage {
public:
    std::string DateHeader() override { return "Date: Thu, 1 Jan 2026 00:00:00 +0000"; }
};

// The message's own bytes of a DATA stream: its end-of-data line and the dots stuffing
// doubled taken away again.
std::string Unstuffed(const std::string& data) {
    EXPECT_GE(data.size(), 3u);
    EXPECT_EQ(data.substr(data.size() - 3), ".\r\n");
    const std::string body = data.substr(0, data.size() - 3);
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < body.size(); ++i) {
        if (lineStart && body[i] == '.') {
            EXPECT_TRUE(i + 1 < body.size() && body[i + 1] == '.') << "an unstuffed dot at " << i;
            ++i;
        }
        out += body[i];
        lineStart = body[i] == '\n';
    }
    return out;
}

// The value of a parameter of a command line, "" when the line has none.
std::string Parameter(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return std::string();
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find_first_of(" \r", from) - from);
}

std::string LineStarting(const std::string& sent, const std::string& start) {
    const size_t at = sent.find(start);
    if (at == std::string::npos) return std::string();
    return sent.substr(at, sent.find("\r\n", at) + 2 - at);
}

class EnvelopeTest : public ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        gSettings.timeoutMs = 1000;
        gSettings.fromAddress = "a@example.com";
    }
    // A session past its EHLO with the server offering these keywords; then the replies.
    static std::vector<PeerReply> Offering(const std::vector<std::string>& keywords,
                                           std::vector<PeerReply> then) {
        std::vector<PeerReply> replies = {kGreeting, PeerReply(EhloReply(keywords), false)};
        replies.insert(replies.end(), then.begin(), then.end());
        return replies;
    }
};

// What each offer adds to the lines, and that nothing is added without it.
TEST_F(EnvelopeTest, CommandLinesFollowTheOffers) {
    MailFacts all;
    all.size = 1234;
    all.eightBit = true;
    all.smtpUtf8 = true;
    all.dsn = {kNotifySuccess | kNotifyFailure, kRetHeaders, "run+1"};
    const struct {
        const char* name;
        std::vector<std::string> offers;
        MailFacts facts;
        std::string sender;
        std::string recipient;
        std::string lines;
    } cases[] = {
        {"nothing offered: no parameters", {}, all, "a@example.com", "b@example.com",
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n"},
        {"every offer", {"SIZE 100000", "8BITMIME", "SMTPUTF8", "DSN"}, all, "a@example.com", "b@example.com",
         "MAIL FROM:<a@example.com> SIZE=1234 BODY=8BITMIME SMTPUTF8 RET=HDRS ENVID=run+2B1\r\n"
         "RCPT TO:<b@example.com> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;b@example.com\r\n"},
        {"no size known: no SIZE", {"SIZE"}, MailFacts{}, "a@example.com", "b@example.com",
         "MAIL FROM:<a@example.com>\r\nRCPT TO:<b@example.com>\r\n"},
        {"the null sender", {"SIZE"}, Sized(7), "<>", "b@example.com",
         "MAIL FROM:<> SIZE=7\r\nRCPT TO:<b@example.com>\r\n"},
        {"a domain that is not ASCII goes as A-labels, without SMTPUTF8", {"SIZE"}, MailFacts{},
         "a@b\xC3\xBC" "cher.example", "b@m\xC3\xBC" "nchen.example",
         "MAIL FROM:<a@xn--bcher-kva.example>\r\nRCPT TO:<b@xn--mnchen-3ya.example>\r\n"},
        {"... to a server with SMTPUTF8 as well", {"SMTPUTF8"}, MailFacts{}, "a@b\xC3\xBC" "cher.example",
         "b@example.com", "MAIL FROM:<a@xn--bcher-kva.example>\r\nRCPT TO:<b@example.com>\r\n"},
        {"a local part that is not ASCII stays UTF-8", {"SMTPUTF8", "DSN"}, all,
         "j\xC3\xB6rg@b\xC3\xBC" "cher.example", "z\xC3\xB6" "e@example.com",
         "MAIL FROM:<j\xC3\xB6rg@xn--bcher-kva.example> SMTPUTF8 RET=HDRS ENVID=run+2B1\r\n"
         "RCPT TO:<z\xC3\xB6" "e@example.com> NOTIFY=SUCCESS,FAILURE ORCPT=utf-8;z\\x{F6}e@example.com\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PairSession session(Offering(c.offers, {"250 ok\r\n", "250 ok\r\n"}));
        session.SetHeloName("me");
        session.Open(AUTH_AUTO);
        session.SetTransactionFacts(c.facts);
        session.MailFrom(c.sender);
        session.RcptTo(c.recipient);
        EXPECT_EQ(session.Sent(), "EHLO me\r\n" + c.lines);
        session.Disconnect(false);
    }
}

// SIZE declares what goes after DATA, stuffing and the end-of-data line aside: of a
// composed message (each -SPLIT copy its own) and of a message file with bare line ends.
TEST_F(EnvelopeTest, SizeIsTheBytesAfterData) {
    const std::string attachment = Write("f.bin", std::string(5000, '\xA5'));
    const std::string file = Write("m.eml", "Subject: x\n\n.first\r\nGr\xC3\xBC\xC3\x9F" "e\rlast");
    const std::vector<std::string> offers = {"SIZE 1000000", "8BITMIME"};
    const std::vector<PeerReply> transaction = {"250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                                                "250 queued\r\n"};

    FixedDateMessage m;
    m.m_from = CMailAddress("a@example.com");
    m.SetPlainText(".dot\nline\n");
    CMailBodyPart part;
    part.SetupFilePart(attachment);
    m.AddPart(part);
    // Two copies whose To lines differ in length.
    for (const std::string to : {"b@example.com", "Somebody Else <longer.name@example.com>"}) {
        SCOPED_TRACE(to);
        m.m_to.clear();
        m.AddRecipientList(to, kRecipientTo);
        PairSession session(Offering(offers, transaction));
        session.SetHeloName("me");
        session.Open(AUTH_AUTO);
        session.SetTransactionFacts(MailFacts{}, &m);
        session.SendMessage(m);
        const std::string& sent = session.Sent();
        const std::string mail = LineStarting(sent, "MAIL FROM:");
        EXPECT_EQ(mail.find("BODY="), std::string::npos) << "a composed message is 7-bit";
        const size_t data = sent.find("DATA\r\n") + 6;
        EXPECT_EQ(Parameter(mail, "SIZE"), std::to_string(Unstuffed(sent.substr(data)).size()));
        session.Disconnect(false);
    }

    gSettings.openEmlFile = file;
    gSettings.toList = "b@example.com";
    PairSession session(Offering(offers, transaction));
    session.SetHeloName("me");
    session.Open(AUTH_AUTO);
    ASSERT_TRUE(PrepareEnvelope(nullptr, session));
    session.SendEmlFile(file, {"b@example.com"}, "a@example.com", 4);
    const std::string& sent = session.Sent();
    const std::string mail = LineStarting(sent, "MAIL FROM:");
    EXPECT_EQ(Parameter(mail, "BODY"), "8BITMIME");
    const size_t data = sent.find("DATA\r\n") + 6;
    EXPECT_EQ(Parameter(mail, "SIZE"), std::to_string(Unstuffed(sent.substr(data)).size()));
    session.Disconnect(false);
}

// What stops a run before its first MAIL, with nothing but EHLO sent: an address this
// server cannot take, and a message over its announced limit.
TEST_F(EnvelopeTest, ChecksBeforeTheFirstMail) {
    const struct {
        const char* name;
        std::vector<std::string> offers;
        std::function<void(CMailMessage&)> setup;
        int exitCode;
        std::string error;  // how the error line starts
    } cases[] = {
        {"a UTF-8 local part without SMTPUTF8", {"SIZE"},
         [](CMailMessage& m) { m.AddRecipientList("j\xC3\xB6rg@example.com", kRecipientCc); },
         kExitNeedsSmtpUtf8,
         "Error: the server does not offer SMTPUTF8, which this address needs (its local part is "
         "not ASCII): j\xC3\xB6rg@example.com"},
        {"... in the Reply-To header only", {"SIZE"},
         [](CMailMessage& m) { m.m_replyTo = CMailAddress("r\xC3\xA9@example.com"); },
         kExitNeedsSmtpUtf8,
         "Error: the server does not offer SMTPUTF8, which this address needs (its local part is "
         "not ASCII): r\xC3\xA9@example.com"},
        {"larger than the limit", {"SIZE 600"}, [](CMailMessage& m) { m.SetPlainText(std::string(600, 'x')); },
         kExitMessageTooBig, "Error: the message is "},
        {"within the limit, and a UTF-8 local part with SMTPUTF8", {"SIZE 100000", "SMTPUTF8"},
         [](CMailMessage& m) { m.AddRecipientList("j\xC3\xB6rg@example.com", kRecipientTo); }, 0, ""},
        {"no limit announced", {"SIZE"}, [](CMailMessage& m) { m.SetPlainText(std::string(600, 'x')); }, 0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSettings.ErrorLevel = 0;
        FixedDateMessage m;
        m.m_from = CMailAddress("a@example.com");
        m.AddRecipientList("b@example.com", kRecipientTo);
        c.setup(m);
        PairSession session(Offering(c.offers, {}));
        session.SetHeloName("me");
        session.Open(AUTH_AUTO);
        EXPECT_EQ(PrepareEnvelope(&m, session), c.exitCode == 0);
        EXPECT_EQ(gSettings.ErrorLevel, c.exitCode);
        if (c.exitCode != 0) {
            EXPECT_EQ(LastErrorLine().rfind(c.error, 0), 0u) << LastErrorLine();
        }
        EXPECT_EQ(session.Sent(), "EHLO me\r\n");
        session.Disconnect(false);
    }
}

// A message file goes to the addresses of -TO, -CC and -BCC, split to -TO alone; only
// those it goes to are held to the server's offers.
TEST_F(EnvelopeTest, MessageFileAddresses) {
    const std::string file = Write("m.eml", "Subject: x\r\n\r\nbody\r\n");
    const struct {
        const char* name;
        bool split;
        std::string to, cc;
        int exitCode;
    } cases[] = {
        {"a UTF-8 local part in -CC", false, "b@example.com", "j\xC3\xB6rg@example.com", kExitNeedsSmtpUtf8},
        {"... which a split file does not go to", true, "b@example.com", "j\xC3\xB6rg@example.com", 0},
        {"... in -TO of a split file", true, "b@example.com, j\xC3\xB6rg@example.com", "", kExitNeedsSmtpUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSettings.ErrorLevel = 0;
        gSettings.openEmlFile = file;
        gSettings.split = c.split;
        gSettings.toList = c.to;
        gSettings.ccList = c.cc;
        PairSession session(Offering({"SIZE"}, {}));
        session.SetHeloName("me");
        session.Open(AUTH_AUTO);
        EXPECT_EQ(PrepareEnvelope(nullptr, session), c.exitCode == 0);
        EXPECT_EQ(gSettings.ErrorLevel, c.exitCode);
        EXPECT_EQ(session.Sent(), "EHLO me\r\n");
        session.Disconnect(false);
    }
}

// With -SPLIT the limit holds each copy, whose To line names one recipient: copies that
// fit go, though all recipients in one To line would not; one copy over it stops the run.
TEST_F(EnvelopeTest, SplitCopiesAreSizedOneByOne) {
    FixedDateMessage m;
    m.m_from = CMailAddress("a@example.com");
    m.SetPlainText("text");
    const std::string shorter = "b@example.com";
    const std::string longer = "bb@example.com";
    m.AddRecipientList(longer, kRecipientTo);
    const uint64_t largestCopy = *SentSize(m);
    m.m_to.clear();
    m.AddRecipientList(shorter + ", " + longer, kRecipientTo);
    ASSERT_GT(*SentSize(m), largestCopy);
    const struct {
        bool split;
        uint64_t limit;
        int exitCode;
    } cases[] = {
        {true, largestCopy, 0},
        {true, largestCopy - 1, kExitMessageTooBig},
        {false, largestCopy, kExitMessageTooBig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + (c.split ? " split" : ""));
        gSettings.ErrorLevel = 0;
        gSettings.split = c.split;
        PairSession session(Offering({"SIZE " + std::to_string(c.limit)}, {}));
        session.SetHeloName("me");
        session.Open(AUTH_AUTO);
        EXPECT_EQ(PrepareEnvelope(&m, session), c.exitCode == 0);
        EXPECT_EQ(gSettings.ErrorLevel, c.exitCode);
        // The To line is the message's own again after the copies were sized.
        ASSERT_EQ(m.RecipientCount(kRecipientTo), 2);
        EXPECT_EQ(m.RecipientAt(0, kRecipientTo)->m_address, shorter);
        EXPECT_EQ(m.RecipientAt(1, kRecipientTo)->m_address, longer);
        session.Disconnect(false);
    }
}

}  // namespace
