// The transactions of a run over an open connection: one for everybody, or one copy per
// To mailbox with -SPLIT, a refused copy reset before the next.
#include "smtp/send_driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "core/settings.h"
#include "mime/message.h"
#include "support/scratch_dir.h"
#include "smtp/mail_exception.h"
#include "smtp/mail_transport.h"
#include "smtp/run_record.h"
#include "support/pair_session.h"

namespace {

const char kRefusal[] = "550 no such user\r\n";

std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string Addresses(const CMailMessage& m, int kind) {
    std::vector<std::string> addresses;
    for (int i = 0; i < m.RecipientCount(kind); ++i) addresses.push_back(m.RecipientAt(i, kind)->m_address);
    return Join(addresses);
}

// Records each transaction as one line; the server refuses the transactions and resets
// it is told to. Like a session without PIPELINING it holds nothing back.
class RecordingTransport : public CMailTransport {
public:
    RecordingTransport(std::set<int> refused, bool resetRefused)
        : m_refused(std::move(refused)), m_resetRefused(resetRefused) {}

    void Open(const MailJob&) override {}
    void EndHeld() override {}
    bool Complete(const MailJob& job, bool) override {
        if (job.message) {
            const CMailMessage& m = *job.message;
            Record("To: " + Addresses(m, kRecipientTo) + "; Cc: " + Addresses(m, kRecipientCc) +
                   "; Bcc: " + Addresses(m, kRecipientBcc));
        } else {
            Record(job.path + " from " + job.sender + " to " + Join(job.recipients));
        }
        return false;
    }
    void Reset() override {
        calls.push_back("RSET");
        if (m_resetRefused) throw CMyException(ProtocolErrorCode(kErrRset), "421 closing\r\n");
    }
    std::string LastResponse() const override { return kRefusal; }

    std::vector<std::string> calls;

private:
    void Record(const std::string& line) {
        calls.push_back(line);
        if (m_refused.count(m_transactions++)) throw CMyException(ProtocolErrorCode(kErrRcptTo), kRefusal);
    }

    std::set<int> m_refused;
    bool m_resetRefused;
    int m_transactions = 0;
};

struct RunCase {
    const char* name;
    bool messageFile;  // -OPENEML instead of a composed message
    int split;
    std::set<int> refused;  // transactions (from 0) the server refuses
    bool resetRefused;
    std::vector<std::string> calls;
    std::vector<std::string> log;  // each run-log line after its time
    int errorLevel;
    int splitErrorLevel;
};

class SendRunTest : public ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        Settings();
    }
    void Settings() {
        gSettings = RunSettings();
        gSettings.quiet = 1;
        gSettings.toList = "a@example.com; B <b@example.com>,c@example.com";
        gSettings.ccList = "x@example.com";
        gSettings.bccList = "y@example.com";
        gSettings.fromAddress = "Sender <s@example.com>";
        gSettings.logFile = (dir_ / "run.log").string();
    }
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        std::ifstream in(gSettings.logFile);
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find('\t') + 1));
        return lines;
    }
};

TEST_F(SendRunTest, TransactionsCopiesAndResets) {
    const std::string all = "To: a@example.com, b@example.com, c@example.com; Cc: x@example.com; Bcc: y@example.com";
    const auto copy = [](const char* to) {
        return std::string("To: ") + to + "; Cc: x@example.com; Bcc: y@example.com";
    };
    const auto file = [](const std::string& to) { return "m.eml from s@example.com to " + to; };
    const auto log = [](const char* to, bool ok, int level) {
        return std::string("to ") + to + "\t" +
               (ok ? "e-mail(s) sent without errors" : "There was error(s) while sending message") +
               "\tErrorLevel " + std::to_string(level);
    };
    const std::vector<RunCase> cases = {
        {"one transaction", false, 0, {}, false, {all}, {}, 0, 0},
        {"one refused transaction: no reset, no log", false, 0, {0}, false, {all}, {}, kExitNotSent, 0},
        {"a copy per To mailbox, each with Cc and Bcc", false, 1, {}, false,
         {copy("a@example.com"), copy("b@example.com"), copy("c@example.com")},
         {log("a@example.com", true, 0), log("b@example.com", true, 0), log("c@example.com", true, 0)}, 0, 0},
        {"a refused copy is reset and the next one still goes", false, 1, {1}, false,
         {copy("a@example.com"), copy("b@example.com"), "RSET", copy("c@example.com")},
         {log("a@example.com", true, 0), log("b@example.com", false, kExitNotSent), log("c@example.com", true, 0)},
         0, kExitNotSent},
        {"a refused reset does not stop the run", false, 1, {0, 1}, true,
         {copy("a@example.com"), "RSET", copy("b@example.com"), "RSET", copy("c@example.com")},
         {log("a@example.com", false, kExitNotSent), log("b@example.com", false, kExitNotSent),
          log("c@example.com", true, 0)},
         0, kExitNotSent},
        {"message file to everybody at once", true, 0, {}, false,
         {file("a@example.com, b@example.com, c@example.com, x@example.com, y@example.com")}, {}, 0, 0},
        {"message file split: To mailboxes only", true, 1, {2}, false,
         {file("a@example.com"), file("b@example.com"), file("c@example.com"), "RSET"},
         {log("a@example.com", true, 0), log("b@example.com", true, 0), log("c@example.com", false, kExitNotSent)},
         0, kExitNotSent},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings();
        std::filesystem::remove(gSettings.logFile);
        CMailMessage message;
        message.AddRecipientList(gSettings.toList, kRecipientTo);
        message.AddRecipientList(gSettings.ccList, kRecipientCc);
        message.AddRecipientList(gSettings.bccList, kRecipientBcc);
        if (c.messageFile) gSettings.openEmlFile = "m.eml";
        gSettings.split = c.split;
        RecordingTransport transport(c.refused, c.resetRefused);
        SendTransactions(c.messageFile ? nullptr : &message, transport);
        EXPECT_EQ(transport.calls, c.calls);
        EXPECT_EQ(LogLines(), c.log);
        EXPECT_EQ(gSettings.ErrorLevel, c.errorLevel);
        EXPECT_EQ(gSettings.splitErrorLevel, c.splitErrorLevel);
        if (!c.messageFile && c.split) {
            EXPECT_EQ(Addresses(message, kRecipientTo), "") << "copies leave no To behind";
        }
    }
}

TEST_F(SendRunTest, EachSplitCopyStartsWithoutTheLevelsOfTheOneBefore) {
    gSettings.WarningLevel = kWarnAttachmentNotRead;
    gSettings.openEmlFile = "m.eml";
    gSettings.split = 1;
    RecordingTransport transport({}, false);
    SendTransactions(nullptr, transport);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "to a@example.com\te-mail(s) sent without errors\tErrorLevel 15",
                              "to b@example.com\te-mail(s) sent without errors\tErrorLevel 0",
                              "to c@example.com\te-mail(s) sent without errors\tErrorLevel 0"}));
    EXPECT_EQ(gSettings.WarningLevel, 0);
    EXPECT_EQ(gSettings.splitWarningLevel, kWarnAttachmentNotRead);
}

TEST_F(SendRunTest, ProgressShowsEachCopy) {
    gSettings.quiet = 0;
    gSettings.openEmlFile = "m.eml";
    gSettings.split = 1;
    gSettings.toList = "a@example.com,b@example.com";
    RecordingTransport transport({}, false);
    testing::internal::CaptureStdout();
    SendTransactions(nullptr, transport);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 of 2... OK\n2 of 2... OK\n");
}

TEST_F(SendRunTest, ARefusedCopyIsResetOnTheWire) {
    gSettings.timeoutMs = 1000;
    gSettings.openEmlFile = Write("m.eml", "Subject: x\r\n\r\nhi\r\n");
    gSettings.split = 1;
    gSettings.toList = "a@example.com,b@example.com";
    PairSession session({"220 ready\r\n", "250 hi\r\n",                                   // greeting, EHLO
                         "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n",  // first copy
                         "250 ok\r\n", kRefusal, "250 reset\r\n"});                      // second copy
    session.SetHeloName("me");
    session.Open(AUTH_NONE);
    CSessionTransport transport(session);
    SendTransactions(nullptr, transport);
    EXPECT_EQ(session.Sent(),
              "EHLO me\r\n"
              "MAIL FROM:<s@example.com>\r\nRCPT TO:<a@example.com>\r\nDATA\r\nSubject: x\r\n\r\nhi\r\n.\r\n"
              "MAIL FROM:<s@example.com>\r\nRCPT TO:<b@example.com>\r\nRSET\r\n");
    EXPECT_EQ(gSettings.splitErrorLevel, kExitNotSent);
    EXPECT_EQ(session.RepliesLeft(), 0u);
    session.Disconnect(false);
}

// Split runs against a server that offers PIPELINING: a copy's end of data leaves in one
// write with the next copy's opening (behind an RSET where the copy before left a
// transaction open), and each copy's outcome is told in order, before the next one's.
TEST_F(SendRunTest, PipelinedCopies) {
    const std::string kContent = "Subject: x\r\n\r\nhi\r\n.\r\n";
    const auto opening = [](const char* to) {
        return std::string("MAIL FROM:<s@example.com>\r\nRCPT TO:<") + to + ">\r\nDATA\r\n";
    };
    struct Case {
        const char* name;
        std::vector<PeerReply> replies;  // after the greeting and EHLO
        std::string sent;                // after EHLO
        std::string console;
        std::vector<std::string> log;
        std::vector<std::string> steps;  // each transaction's failure step in the record, "" when delivered
    };
    const std::vector<Case> cases = {
        {"all delivered",
         {"250 ok\r\n", "250 ok\r\n", "354 go\r\n",                      // copy 1
          "250 queued 1\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",  // its end, copy 2
          "250 queued 2\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",  // its end, copy 3
          "250 queued 3\r\n"},
         opening("a@example.com") + kContent + opening("b@example.com") + kContent + opening("c@example.com") +
             kContent,
         "1 of 3... OK\n2 of 3... OK\n3 of 3... OK\n",
         {"to a@example.com\te-mail(s) sent without errors\tErrorLevel 0",
          "to b@example.com\te-mail(s) sent without errors\tErrorLevel 0",
          "to c@example.com\te-mail(s) sent without errors\tErrorLevel 0"},
         {"", "", ""}},
        {"copy 2 refused: the RSET goes with copy 3's opening",
         {"250 ok\r\n", "250 ok\r\n", "354 go\r\n",                                      // copy 1
          "250 queued 1\r\n", "250 ok\r\n", "550 no such user\r\n", "554 no recipients\r\n",  // copy 2
          "250 reset\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",                     // copy 3
          "250 queued 3\r\n"},
         opening("a@example.com") + kContent + opening("b@example.com") + "RSET\r\n" + opening("c@example.com") +
             kContent,
         "1 of 3... OK\n2 of 3... 3 of 3... OK\n",
         {"to a@example.com\te-mail(s) sent without errors\tErrorLevel 0",
          "to b@example.com\tThere was error(s) while sending message\tErrorLevel 4",
          "to c@example.com\te-mail(s) sent without errors\tErrorLevel 0"},
         {"", "rcpt", ""}},
        {"copy 1's end refused: told before copy 2, which needs no RSET",
         {"250 ok\r\n", "250 ok\r\n", "354 go\r\n",                                 // copy 1
          "554 spam\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",                  // its end, copy 2
          "250 queued 2\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",              // its end, copy 3
          "250 queued 3\r\n"},
         opening("a@example.com") + kContent + opening("b@example.com") + kContent + opening("c@example.com") +
             kContent,
         "1 of 3... 2 of 3... OK\n3 of 3... OK\n",
         {"to a@example.com\tThere was error(s) while sending message\tErrorLevel 4",
          "to b@example.com\te-mail(s) sent without errors\tErrorLevel 0",
          "to c@example.com\te-mail(s) sent without errors\tErrorLevel 0"},
         {"data", "", ""}},
        {"the last copy refused: its RSET goes alone",
         {"250 ok\r\n", "250 ok\r\n", "354 go\r\n",                                    // copy 1
          "250 queued 1\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",                 // its end, copy 2
          "250 queued 2\r\n", "250 ok\r\n", "550 no such user\r\n", "503 no recipients\r\n",  // copy 3
          "250 reset\r\n"},
         opening("a@example.com") + kContent + opening("b@example.com") + kContent + opening("c@example.com") +
             "RSET\r\n",
         "1 of 3... OK\n2 of 3... OK\n3 of 3... ",
         {"to a@example.com\te-mail(s) sent without errors\tErrorLevel 0",
          "to b@example.com\te-mail(s) sent without errors\tErrorLevel 0",
          "to c@example.com\tThere was error(s) while sending message\tErrorLevel 4"},
         {"", "", "rcpt"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Settings();
        std::filesystem::remove(gSettings.logFile);
        ResetRunRecord();
        gSettings.quiet = 0;
        gSettings.timeoutMs = 1000;
        gSettings.openEmlFile = Write("m.eml", "Subject: x\r\n\r\nhi\r\n");
        gSettings.split = 1;
        std::vector<PeerReply> replies = {"220 ready\r\n", "250-mail.test\r\n250 PIPELINING\r\n"};
        replies.insert(replies.end(), k.replies.begin(), k.replies.end());
        PairSession session(replies);
        session.SetHeloName("me");
        session.Open(AUTH_NONE);
        CSessionTransport transport(session);
        testing::internal::CaptureStdout();
        SendTransactions(nullptr, transport);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(session.Sent(), "EHLO me\r\n" + k.sent);
        EXPECT_EQ(session.RepliesLeft(), 0u);
        // Errors are told between the progress words; only their order is compared here.
        std::string progress;
        for (size_t at = 0; at < console.size();) {
            const size_t copy = console.find(" of 3... ", at);
            const size_t ok = console.find("OK\n", at);
            const size_t next = std::min(copy == std::string::npos ? console.size() : copy - 1,
                                         ok == std::string::npos ? console.size() : ok);
            if (next == console.size()) break;
            if (next == ok) {
                progress += "OK\n";
                at = ok + 3;
            } else {
                progress += console.substr(copy - 1, 10);
                at = copy + 9;
            }
        }
        EXPECT_EQ(progress, k.console) << console;
        EXPECT_EQ(LogLines(), k.log);
        ASSERT_EQ(RunRecord().transactions.size(), k.steps.size());
        for (size_t i = 0; i < k.steps.size(); ++i) {
            const TransactionRecord& t = RunRecord().transactions[i];
            EXPECT_EQ(t.failed ? FailureStepName(t.failure.step) : "", k.steps[i]) << i;
            EXPECT_EQ(t.ended, k.steps[i].empty()) << i;
            if (t.ended) {
                EXPECT_EQ(t.dataBytes, kContent.size()) << i;
            }
        }
        session.Disconnect(false);
    }
    ResetRunRecord();
}

}  // namespace
