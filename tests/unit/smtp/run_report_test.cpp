#include "smtp/run_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string json;
};

class JsonStringTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringTest, Escapes) { EXPECT_EQ(JsonString(GetParam().text), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(
    Table, JsonStringTest,
    testing::Values(
        EscapeCase{"plain", "250 OK", "\"250 OK\""},
        EscapeCase{"quote_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        EscapeCase{"line_ends_tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        EscapeCase{"c0_and_del", std::string("\x1b]0;x\x07\x7f", 7), "\"\\u001b]0;x\\u0007\\u007f\""},
        EscapeCase{"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
        EscapeCase{"utf8_kept", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "\"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        EscapeCase{"c1_as_escape", "\xC2\x9B" "2J", "\"\\u009b2J\""},
        EscapeCase{"line_separators", "\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
        EscapeCase{"lone_continuation", "a\x80z", "\"a\\ufffdz\""},
        EscapeCase{"latin1_byte", "caf\xE9", "\"caf\\ufffd\""},
        EscapeCase{"overlong", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
        EscapeCase{"surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        EscapeCase{"truncated_sequence", "\xE2\x82", "\"\\ufffd\\ufffd\""}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(JsonStringCap, CutsAtACharacterAndSaysSo) {
    EXPECT_EQ(JsonString("abcdef", 4), "\"abcd[cut]\"");
    // A character that would cross the cap goes whole.
    EXPECT_EQ(JsonString("ab\xE2\x82\xAC", 4), "\"ab[cut]\"");
    EXPECT_EQ(JsonString("abcd", 4), "\"abcd\"");
    // The reply cap's whole reply fits.
    const std::string reply = "250 " + std::string(64 * 1024, 'x') + "\r\n";
    EXPECT_EQ(JsonString(reply).size(), reply.size() + 2 + 2);
}

TEST(Rfc3339Utc, Times) {
    EXPECT_EQ(Rfc3339Utc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(Rfc3339Utc(1704272701250), "2024-01-03T09:05:01.250Z");
    EXPECT_EQ(Rfc3339Utc(951782400999), "2000-02-29T00:00:00.999Z");
}

TEST(RunReportJson, AFailureBeforeConnectingHasNoConnection) {
    CRunRecord record;
    record.failed = true;
    record.failure.text = "no sender or no recipient";
    RunReport report;
    report.version = "9.1";
    report.exitCode = 6;
    report.outcome = RunOutcome::Failed;
    report.record = &record;
    EXPECT_EQ(RunReportJson(report),
              "{\"schema\":1,\"version\":\"9.1\",\"start\":\"1970-01-01T00:00:00.000Z\","
              "\"duration_ms\":0,\"exit_code\":6,\"outcome\":\"failed\",\"warnings\":[],"
              "\"failure\":{\"step\":\"input\",\"class\":\"permanent\",\"reply\":null,"
              "\"text\":\"no sender or no recipient\"},\"connection\":null,\"transactions\":[]}\n");
}

}  // namespace
