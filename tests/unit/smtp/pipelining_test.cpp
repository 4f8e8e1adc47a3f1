// One transaction over a socket pair against a server that offers PIPELINING and/or
// CHUNKING: what goes out in which write, how every reply is matched to its command, and
// how a refusal ends the transaction as it would in lock-step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "mime/message.h"
#include "mime/writer.h"
#include "smtp/mail_exception.h"
#include "smtp/run_record.h"
#include "support/pair_session.h"
#include "support/scratch_dir.h"
#include "support/stuffer_util.h"

namespace {

const char kGreeting[] = "220 mail.test ready\r\n";
const char kPipelining[] = "250-mail.test\r\n250 PIPELINING\r\n";
const char kChunking[] = "250-mail.test\r\n250 CHUNKING\r\n";
const char kBoth[] = "250-mail.test\r\n250-PIPELINING\r\n250 CHUNKING\r\n";
const char kFile[] = "Subject: x\r\n\r\nhi\r\n";
const char kData[] = "Subject: x\r\n\r\nhi\r\n.\r\n";

const std::string kMail = "MAIL FROM:<s@example.com>\r\n";
const std::string kRcptA = "RCPT TO:<a@example.com>\r\n";
const std::string kRcptB = "RCPT TO:<b@example.com>\r\n";

// The recipients the run record holds for the transaction, "+" accepted, "-" refused.
std::string RecordedRecipients() {
    std::string text;
    for (const RecipientResult& r : RunRecord().transactions.back().recipients)
        text += (text.empty() ? "" : " ") + r.address.substr(0, 1) + (r.accepted ? "+" : "-");
    return text;
}

struct Case {
    const char* name;
    std::vector<std::string> recipients;
    std::vector<PeerReply> replies;  // after the greeting and the EHLO reply
    std::string sent;                // after EHLO
    uint32_t error;                  // 0: delivered
    std::string lastResponse;        // what the run reports as the server's words
    std::string recorded;            // RecordedRecipients()
    bool timedOut = false;
};

class PipeliningTest : public ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        gSettings.timeoutMs = 100;
        ResetRunRecord();
    }
    void TearDown() override {
        ResetRunRecord();
        ScratchDirTest::TearDown();
    }
    // Sends the file kFile (or the one given) from s@example.com; the failure's code, 0
    // when it was delivered.
    uint32_t SendFile(PairSession& c, const std::vector<std::string>& recipients,
                      const std::string& content = kFile, size_t block = 4096) {
        const std::string path = Write("m.eml", content);
        RunRecord().BeginTransaction("", "s@example.com");
        try {
            c.SendEmlFile(path, recipients, "s@example.com", block);
        } catch (const CMyException& e) {
            EXPECT_EQ(e.Text(), c.LastResponse());
            m_timedOut = e.TimedOut();
            return e.Code();
        }
        return 0;
    }
    static std::vector<PeerReply> Script(const char* ehlo, std::vector<PeerReply> replies) {
        replies.insert(replies.begin(), {kGreeting, ehlo});
        return replies;
    }
    bool m_timedOut = false;
};

TEST_F(PipeliningTest, OneTransaction) {
    const std::string one = kMail + kRcptA + "DATA\r\n";
    const std::string two = kMail + kRcptA + kRcptB;
    const std::vector<Case> cases = {
        {"one recipient: MAIL, RCPT and DATA in one write", {"a@example.com"},
         {"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n"}, one + kData, 0, "250 queued\r\n", "a+"},
        {"several replies in one receive", {"a@example.com"},
         {"250 ok\r\n250 ok\r\n354 go\r\n", "", "", "250 queued\r\n"}, one + kData, 0, "250 queued\r\n", "a+"},
        {"a reply split across receives", {"a@example.com"},
         {"250 ok\r\n2", "50 ok\r\n354 go\r\n", "", "250 queued\r\n"}, one + kData, 0, "250 queued\r\n", "a+"},
        {"MAIL refused: every reply read, nothing told of the recipient", {"a@example.com"},
         {"553 sender rejected\r\n", "503 need MAIL\r\n", "503 need RCPT\r\n"}, one,
         ProtocolErrorCode(kErrMailFrom), "553 sender rejected\r\n", ""},
        {"the only recipient refused", {"a@example.com"},
         {"250 ok\r\n", "550 no such user\r\n", "554 no valid recipients\r\n"}, one,
         ProtocolErrorCode(kErrRcptTo), "550 no such user\r\n", "a-"},
        {"354 after every RCPT was refused: an empty message, never success", {"a@example.com"},
         {"250 ok\r\n", "550 no such user\r\n", "354 go\r\n", "554 no recipients\r\n"}, one + ".\r\n",
         ProtocolErrorCode(kErrRcptTo), "550 no such user\r\n", "a-"},
        {"... also when the empty message is taken", {"a@example.com"},
         {"250 ok\r\n", "550 no such user\r\n", "354 go\r\n", "250 queued\r\n"}, one + ".\r\n",
         ProtocolErrorCode(kErrRcptTo), "550 no such user\r\n", "a-"},
        {"DATA refused", {"a@example.com"}, {"250 ok\r\n", "250 ok\r\n", "451 try later\r\n"}, one,
         ProtocolErrorCode(kErrData), "451 try later\r\n", "a+"},
        {"several recipients: DATA once every reply was read", {"a@example.com", "b@example.com"},
         {"250 ok\r\n", "250 ok\r\n", "251 forwarded\r\n", "354 go\r\n", "250 queued\r\n"},
         two + "DATA\r\n" + kData, 0, "250 queued\r\n", "a+ b+"},
        {"one of two recipients refused: no DATA, so nobody gets it", {"a@example.com", "b@example.com"},
         {"250 ok\r\n", "250 ok\r\n", "550 no b\r\n"}, two, ProtocolErrorCode(kErrRcptTo), "550 no b\r\n",
         "a+ b-"},
        {"the first refusal is the one told", {"a@example.com", "b@example.com"},
         {"250 ok\r\n", "450 busy\r\n", "550 no b\r\n"}, two, ProtocolErrorCode(kErrRcptTo), "450 busy\r\n", "a-"},
        {"an extra reply after the group", {"a@example.com"}, {"250 ok\r\n250 ok\r\n354 go\r\n250 extra\r\n", "", ""},
         one, ProtocolErrorCode(kErrData), "354 go\r\n250 extra\r\n", "a+"},
        {"no reply to RCPT: that step's time-out", {"a@example.com"}, {"250 ok\r\n"}, one,
         ProtocolErrorCode(kErrRcptTo), "", "", true},
        {"a refusal before a silence is still the refusal", {"a@example.com"}, {"550 no\r\n"}, one,
         ProtocolErrorCode(kErrMailFrom), "550 no\r\n", ""},
        {"the end of data refused", {"a@example.com"}, {"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "554 spam\r\n"},
         one + kData, ProtocolErrorCode(kErrEndOfData), "554 spam\r\n", "a+"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ResetRunRecord();
        m_timedOut = false;
        PairSession c(Script(kPipelining, k.replies));
        c.SetHeloName("me");
        c.Open(AUTH_NONE);
        EXPECT_EQ(SendFile(c, k.recipients), k.error);
        EXPECT_EQ(m_timedOut, k.timedOut);
        EXPECT_EQ(c.Sent(), "EHLO me\r\n" + k.sent);
        EXPECT_EQ(c.LastResponse(), k.lastResponse);
        EXPECT_EQ(RecordedRecipients(), k.recorded);
        EXPECT_EQ(c.RepliesLeft(), 0u);
        const TransactionRecord& t = RunRecord().transactions.back();
        EXPECT_EQ(t.ended, k.error == 0);
        c.Disconnect(false);
    }
}

TEST_F(PipeliningTest, AReplyBeforeTheGroupIsStray) {
    PairSession c(Script(kPipelining, {}));
    c.SetHeloName("me");
    c.Open(AUTH_NONE);
    c.Peer().Send("250 stray\r\n");
    EXPECT_EQ(SendFile(c, {"a@example.com"}), ProtocolErrorCode(kErrMailFrom));
    EXPECT_EQ(c.Sent(), "EHLO me\r\n");
    EXPECT_EQ(c.LastResponse(), "250 stray\r\n");
    c.Disconnect(false);
}

// Records how many bytes had been written whenever a reply is read.
class WatchedSession : public PairSession {
public:
    using PairSession::PairSession;
    bool ReceiveReply(std::string& text) override {
        sentAtRead.push_back(Sent().size());
        return PairSession::ReceiveReply(text);
    }
    std::vector<size_t> sentAtRead;
};

// A long opening goes in parts that fit the usual TCP window, each once every reply to
// the part before was read; after a refusal the rest stays unsent.
TEST_F(PipeliningTest, ALongOpeningGoesInParts) {
    std::vector<std::string> recipients;
    for (int i = 0; i < 200; ++i) recipients.push_back("r" + std::to_string(1000 + i) + "@example.com");
    const size_t ehlo = std::string("EHLO me\r\n").size();
    const size_t rcpt = std::string("RCPT TO:<r1000@example.com>\r\n").size();  // 29
    const size_t first = kMail.size() + 140 * rcpt;  // 4087: one more would pass 4096
    {
        std::vector<PeerReply> replies(201, "250 ok\r\n");
        replies.push_back("354 go\r\n");
        replies.push_back("250 queued\r\n");
        WatchedSession c(Script(kPipelining, replies));
        c.SetHeloName("me");
        c.Open(AUTH_NONE);
        EXPECT_EQ(SendFile(c, recipients), 0u);
        ASSERT_EQ(c.sentAtRead.size(), 2u + 203u);
        EXPECT_EQ(c.sentAtRead[2], ehlo + first);                // the first part's replies
        EXPECT_EQ(c.sentAtRead[2 + 140], ehlo + first);
        EXPECT_EQ(c.sentAtRead[2 + 141], ehlo + first + 60 * rcpt);  // then the rest
        EXPECT_EQ(RunRecord().transactions.back().recipients.size(), 200u);
        EXPECT_EQ(c.RepliesLeft(), 0u);
        c.Disconnect(false);
    }
    {
        std::vector<PeerReply> replies = {"550 sender rejected\r\n"};
        replies.insert(replies.end(), 140, "503 need MAIL\r\n");
        WatchedSession c(Script(kPipelining, replies));
        c.SetHeloName("me");
        c.Open(AUTH_NONE);
        EXPECT_EQ(SendFile(c, recipients), ProtocolErrorCode(kErrMailFrom));
        EXPECT_EQ(c.Sent().size(), ehlo + first);
        EXPECT_EQ(c.LastResponse(), "550 sender rejected\r\n");
        EXPECT_EQ(c.RepliesLeft(), 0u);
        c.Disconnect(false);
    }
}

// Records how many chunks had been written whenever a reply is read.
class CountingSession : public PairSession {
public:
    using PairSession::PairSession;
    bool ReceiveReply(std::string& text) override {
        const std::string& sent = Sent();
        size_t chunks = 0;
        for (size_t at = sent.find("BDAT "); at != std::string::npos; at = sent.find("BDAT ", at + 1)) ++chunks;
        chunksAtRead.push_back(chunks);
        return PairSession::ReceiveReply(text);
    }
    std::vector<size_t> chunksAtRead;
};

struct ChunkCase {
    const char* name;
    const char* ehlo;
    std::string file;
    std::vector<PeerReply> replies;
    std::string sent;  // after EHLO
    uint32_t error;
    std::string lastResponse;
    size_t block = 10;  // the file's read block
};

TEST_F(PipeliningTest, Chunking) {
    const std::string opening = kMail + kRcptA;
    // The file read in blocks of 10 bytes, gathered up to 16: a chunk of 10 bytes, the
    // rest last; line ends made CR LF, dots left as they are.
    const std::string file = ".ubject: x\n\nhi\n.\n";
    const std::string chunks = "BDAT 10\r\n.ubject: x" "BDAT 11 LAST\r\n\r\n\r\nhi\r\n.\r\n";
    const std::vector<ChunkCase> cases = {
        {"pipelined: chunks without waiting, replies in order", kBoth, file,
         {"250 ok\r\n", "250 ok\r\n", "250 chunk\r\n", "250 2.0.0 Ok: queued as 4F1B2C\r\n"}, opening + chunks, 0,
         "250 2.0.0 Ok: queued as 4F1B2C\r\n"},
        {"lock-step: each chunk waits for its reply", kChunking, file,
         {"250 ok\r\n", "250 ok\r\n", "250 chunk\r\n", "250 queued\r\n"}, opening + chunks, 0, "250 queued\r\n"},
        {"lock-step: a refused chunk ends the message", kChunking, file,
         {"250 ok\r\n", "250 ok\r\n", "552 too big\r\n"}, opening + "BDAT 10\r\n.ubject: x",
         ProtocolErrorCode(kErrEndOfData), "552 too big\r\n"},
        {"pipelined: a refused chunk is the message's refusal", kBoth, file,
         {"250 ok\r\n", "250 ok\r\n", "552 too big\r\n", "503 no transaction\r\n"}, opening + chunks,
         ProtocolErrorCode(kErrEndOfData), "552 too big\r\n"},
        {"pipelined: the last chunk refused", kBoth, file,
         {"250 ok\r\n", "250 ok\r\n", "250 chunk\r\n", "554 spam\r\n"}, opening + chunks,
         ProtocolErrorCode(kErrEndOfData), "554 spam\r\n"},
        {"a refused recipient: no chunk at all", kBoth, file, {"250 ok\r\n", "550 no\r\n"}, opening,
         ProtocolErrorCode(kErrRcptTo), "550 no\r\n"},
        {"a file that fits one chunk goes as the last", kBoth, "a\nb",
         {"250 ok\r\n", "250 ok\r\n", "250 queued\r\n"}, opening + "BDAT 6 LAST\r\na\r\nb\r\n", 0, "250 queued\r\n"},
        {"the last chunk known only at the end: empty", kBoth, "0123456789abcdef\r\n",
         {"250 ok\r\n", "250 ok\r\n", "250 chunk\r\n", "250 queued\r\n"},
         opening + "BDAT 18\r\n0123456789abcdef\r\nBDAT 0 LAST\r\n", 0, "250 queued\r\n", 18},
    };
    for (const ChunkCase& k : cases) {
        SCOPED_TRACE(k.name);
        ResetRunRecord();
        PairSession c(Script(k.ehlo, k.replies));
        c.SetHeloName("me");
        c.SetContentBufferSize(16);
        c.Open(AUTH_NONE);
        EXPECT_EQ(SendFile(c, {"a@example.com"}, k.file, k.block), k.error);
        EXPECT_EQ(c.Sent(), "EHLO me\r\n" + k.sent);
        EXPECT_EQ(c.LastResponse(), k.lastResponse);
        EXPECT_EQ(c.RepliesLeft(), 0u);
        const TransactionRecord& t = RunRecord().transactions.back();
        EXPECT_EQ(t.ended, k.error == 0);
        if (k.error == 0) {
            // From the first chunk's command to the last chunk's end.
            EXPECT_EQ(t.dataBytes, k.sent.size() - opening.size());
        }
        c.Disconnect(false);
    }
}

TEST_F(PipeliningTest, TheQueueIdComesFromTheLastChunksReply) {
    PairSession c(Script(kBoth, {"250 ok\r\n", "250 ok\r\n", "250 2.0.0 Ok: queued as 4F1B2C\r\n"}));
    c.SetHeloName("me");
    c.Open(AUTH_NONE);
    EXPECT_EQ(SendFile(c, {"a@example.com"}), 0u);
    const TransactionRecord& t = RunRecord().transactions.back();
    EXPECT_EQ(t.queueId, "4F1B2C");
    EXPECT_EQ(t.dataBytes, std::string("BDAT 18 LAST\r\n").size() + std::string(kFile).size());
    c.Disconnect(false);
}

// However many chunks a message makes, only a few replies wait unread; a refusal among
// them stops the chunks.
TEST_F(PipeliningTest, UnreadChunkRepliesStayFew) {
    const std::string file(300, 'x');  // 30 blocks of 10 bytes, 30 chunks
    {
        std::vector<PeerReply> replies = {"250 ok\r\n", "250 ok\r\n"};
        for (int i = 0; i < 30; ++i) replies.push_back("250 chunk\r\n");
        CountingSession c(Script(kBoth, replies));
        c.SetHeloName("me");
        c.SetContentBufferSize(16);
        c.Open(AUTH_NONE);
        EXPECT_EQ(SendFile(c, {"a@example.com"}, file, 10), 0u);
        EXPECT_EQ(c.RepliesLeft(), 0u);
        // Greeting, EHLO, MAIL and RCPT before any chunk; then the oldest chunk's reply is
        // waited for once eight are unread.
        ASSERT_GT(c.chunksAtRead.size(), 5u);
        EXPECT_EQ(c.chunksAtRead[4], 9u);
        for (size_t i = 4; i < c.chunksAtRead.size(); ++i) {
            EXPECT_LE(c.chunksAtRead[i], i - 4 + 9) << i;
        }
        c.Disconnect(false);
    }
    {
        std::vector<PeerReply> replies = {"250 ok\r\n", "250 ok\r\n", "552 too big\r\n"};
        for (int i = 0; i < 8; ++i) replies.push_back("503 no transaction\r\n");
        CountingSession c(Script(kBoth, replies));
        c.SetHeloName("me");
        c.SetContentBufferSize(16);
        c.Open(AUTH_NONE);
        EXPECT_EQ(SendFile(c, {"a@example.com"}, file, 10), ProtocolErrorCode(kErrEndOfData));
        EXPECT_EQ(c.LastResponse(), "552 too big\r\n");
        EXPECT_EQ(c.RepliesLeft(), 0u);
        EXPECT_EQ(c.chunksAtRead.back(), 9u) << "no chunk after the refusal was read";
        EXPECT_EQ(c.Sent().find("LAST"), std::string::npos);
        c.Disconnect(false);
    }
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

TEST_F(PipeliningTest, AComposedMessageInChunks) {
    FixedDateMessage m;
    m.m_mailer = "";
    m.m_from = CMailAddress("s@example.com");
    m.AddRecipientList("a@example.com", kRecipientTo);
    m.SetPlainText(".first\n.second");
    PairSession c(Script(kBoth, {"250 ok\r\n", "250 ok\r\n", "250 queued\r\n"}));
    c.SetHeloName("me");
    c.Open(AUTH_NONE);
    RunRecord().BeginTransaction("", "s@example.com");
    c.SendMessage(m);
    StringSink whole;
    WriteMessageText(m, whole);
    // The same bytes DATA would deliver, without the stuffing and the end-of-data line.
    const std::string content = StuffWhole(whole.text + "\r\n", CDataStuffer::Mode::LineEndsOnly);
    EXPECT_NE(content.find("\r\n.first\r\n.second\r\n"), std::string::npos);
    EXPECT_EQ(c.Sent(), "EHLO me\r\n" + kMail + kRcptA + "BDAT " + std::to_string(content.size()) + " LAST\r\n" +
                            content);
    c.Disconnect(false);
}

}  // namespace
