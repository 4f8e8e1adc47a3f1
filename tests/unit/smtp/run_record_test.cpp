#include "smtp/run_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct QueueIdCase {
    const char* reply;
    const char* id;
};

class QueueIdTest : public testing::TestWithParam<QueueIdCase> {};

TEST_P(QueueIdTest, Recognises) { EXPECT_EQ(QueueIdOfReply(GetParam().reply), GetParam().id) << GetParam().reply; }

INSTANTIATE_TEST_SUITE_P(
    Table, QueueIdTest,
    testing::Values(
        QueueIdCase{"250 2.0.0 Ok: queued as 4F1B2C3D5E\r\n", "4F1B2C3D5E"},
        QueueIdCase{"250 Ok: queued as 4Vx1Lz2Q3pz9y\r\n", "4Vx1Lz2Q3pz9y"},
        QueueIdCase{"250 OK id=1rABcD-0003xY-Zz\r\n", "1rABcD-0003xY-Zz"},
        QueueIdCase{"250 2.0.0 3BDFa9Qk012345 Message accepted for delivery\r\n", "3BDFa9Qk012345"},
        QueueIdCase{"250 <20240103.abc@mx.example> Message accepted\r\n", "20240103.abc@mx.example"},
        QueueIdCase{"250 Requested mail action okay, queued as: ABC-123\r\n", "ABC-123"},
        QueueIdCase{"250-first line\r\n250 2.0.0 queued as XYZ\r\n", "XYZ"},
        // Nothing that is recognisably an id.
        QueueIdCase{"250 Message accepted\r\n", ""},
        QueueIdCase{"250 OK\r\n", ""},
        QueueIdCase{"250 2.0.0 Ok\r\n", ""},
        QueueIdCase{"250 queued as \r\n", ""},
        QueueIdCase{"250 queued as \x1b[2J\r\n", ""},
        QueueIdCase{"250 queued as abc\x01\r\n", ""},
        QueueIdCase{"250 userid=alice accepted\r\n", ""},
        // Only a success names a queue.
        QueueIdCase{"550 5.7.1 queued as ABC refused\r\n", ""},
        QueueIdCase{"", ""}));

TEST(QueueId, AnOverlongTokenIsNoId) {
    EXPECT_EQ(QueueIdOfReply("250 queued as " + std::string(129, 'A') + "\r\n"), "");
    EXPECT_EQ(QueueIdOfReply("250 queued as " + std::string(128, 'A') + "\r\n"), std::string(128, 'A'));
}

struct ReplyCase {
    const char* reply;
    int code;
    const char* enhanced;
    const char* text;
};

class ReplyFactsTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyFactsTest, Parts) {
    const ReplyFacts f = FactsOfReply(GetParam().reply);
    EXPECT_EQ(f.code, GetParam().code);
    EXPECT_EQ(f.enhanced, GetParam().enhanced);
    EXPECT_EQ(f.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyFactsTest,
    testing::Values(
        ReplyCase{"550 5.1.1 <b@example.com>: Recipient address rejected\r\n", 550, "5.1.1",
                  "550 5.1.1 <b@example.com>: Recipient address rejected"},
        ReplyCase{"535 5.7.8 Authentication credentials invalid\r\n", 535, "5.7.8",
                  "535 5.7.8 Authentication credentials invalid"},
        ReplyCase{"451 4.3.0 try later\r\n", 451, "4.3.0", "451 4.3.0 try later"},
        ReplyCase{"250 OK\r\n", 250, "", "250 OK"},
        // Code-only lines, a reply cut off and two replies in one have no code.
        ReplyCase{"250\r\n", 0, "", "250"},
        ReplyCase{"250-more to come\r\n", 0, "", "250-more to come"},
        ReplyCase{"554 go away\r\n220 welcome\r\n", 0, "", "554 go away\r\n220 welcome"},
        // The class must be the reply's; a version number is no status code.
        ReplyCase{"550 2.0.0 odd\r\n", 550, "", "550 2.0.0 odd"},
        ReplyCase{"220 5.4.12x ready\r\n", 220, "", "220 5.4.12x ready"},
        ReplyCase{"554-5.7.1 first\r\n554 5.7.1 second\r\n", 554, "5.7.1", "554-5.7.1 first\r\n554 5.7.1 second"},
        ReplyCase{"x550 no\r\n", 0, "", "x550 no"},
        ReplyCase{"", 0, "", ""}));

TEST(EhloKeywordLines, AfterTheFirstLine) {
    EXPECT_EQ(EhloKeywordLines("250-mx.example greets you\r\n250-PIPELINING\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n"),
              (std::vector<std::string>{"PIPELINING", "AUTH PLAIN LOGIN", "STARTTLS"}));
    EXPECT_EQ(EhloKeywordLines("250 mx.example\r\n"), std::vector<std::string>{});
    std::string many = "250-mx\r\n";
    for (int i = 0; i < 100; ++i) many += "250-X" + std::to_string(i) + "\r\n";
    EXPECT_EQ(EhloKeywordLines(many + "250 END\r\n").size(), kMaxEhloLines);
}

TEST(RunRecord, RepliesLandInTheOpenTransaction) {
    CRunRecord r;
    r.RecipientReply("early@example.com", true, "250 OK\r\n");  // no transaction: ignored
    EXPECT_TRUE(r.transactions.empty());
    EXPECT_EQ(r.StepInFlight(), FailureStep::Input);
    r.Connecting("mx.example", 25);
    EXPECT_EQ(r.StepInFlight(), FailureStep::Connect);
    r.BeginTransaction("<id@x>", "a@example.com");
    EXPECT_EQ(r.StepInFlight(), FailureStep::Mail);
    r.RecipientReply("b@example.com", false, "550 5.1.1 no\r\n");
    EXPECT_EQ(r.StepInFlight(), FailureStep::Rcpt);
    r.DataAccepted(100);
    EXPECT_EQ(r.StepInFlight(), FailureStep::Data);
    r.EndOfDataReply(1100, "250 2.0.0 Ok: queued as Q1\r\n");
    const TransactionRecord& t = r.transactions.back();
    EXPECT_EQ(t.dataBytes, 1000u);
    EXPECT_EQ(t.queueId, "Q1");
    EXPECT_EQ(t.recipients.at(0).reply.enhanced, "5.1.1");
    EXPECT_FALSE(t.recipients.at(0).accepted);
}

}  // namespace
