#include "smtp/run_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/settings.h"
#include "support/settings_reset.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class RunLogTest : public FreshSettingsTest {
protected:
    void SetUp() override {
        FreshSettingsTest::SetUp();
        // Unique per process: ctest runs the cases of this file side by side.
        m_dir = ::testing::TempDir() + "run_log_test_" + std::to_string(getpid()) + "_";
        for (const char* n : {"all.log", "ok.log", "bad.log"}) std::remove((m_dir + n).c_str());
    }
    void TearDown() override {
        for (const char* n : {"all.log", "ok.log", "bad.log"}) std::remove((m_dir + n).c_str());
        FreshSettingsTest::TearDown();
    }
    std::string m_dir;
};

TEST(RunLogFormat, FixedTimeAndLineLayout) {
    struct tm t {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 3;
    t.tm_wday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 1;
    const std::string time = FormatLogTime(t);
    EXPECT_EQ(time, "Wed Jan  3 09:05:01 2024");
    EXPECT_EQ(time.size(), 24u);
    t.tm_mday = 23;
    EXPECT_EQ(FormatLogTime(t), "Wed Jan 23 09:05:01 2024");
    EXPECT_EQ(FormatLogLine(0, 0, "a@x.org,b@x.org", time),
              "Wed Jan  3 09:05:01 2024\tto a@x.org,b@x.org\te-mail(s) sent without errors\tErrorLevel 0\n");
    EXPECT_EQ(FormatLogLine(1, 4, "a", time), time + "\tto a\tThere was error(s) while sending message\tErrorLevel 4\n");
    EXPECT_EQ(FormatLogLine(2, 20, "a", time), time + "\tto a\te-mail(s) sent with some warnings\tErrorLevel 20\n");
}

TEST(RunLogFormat, ValuesCannotAddFieldsOrLines) {
    const std::string time = "Wed Jan  3 09:05:01 2024";
    const struct {
        const char* name;
        std::string recipients;
        std::string field;
    } cases[] = {
        {"plain", "a@x.org,b@x.org", "a@x.org,b@x.org"},
        {"TAB", "a@x.org\tErrorLevel 0", "a@x.org\\tErrorLevel 0"},
        {"CR LF", "a@x.org\r\nWed Jan  3 09:05:01 2024\tto b", "a@x.org\\r\\nWed Jan  3 09:05:01 2024\\tto b"},
        {"lone LF", "a\nb", "a\\nb"},
        {"backslash stays distinguishable", "\"a\\tb\"@x.org", "\"a\\\\tb\"@x.org"},
        {"other bytes unchanged", "caf\xC3\xA9@x.org\x1b", "caf\xC3\xA9@x.org\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = FormatLogLine(1, 4, c.recipients, time);
        EXPECT_EQ(line, time + "\tto " + c.field + "\tThere was error(s) while sending message\tErrorLevel 4\n");
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
}

TEST_F(RunLogTest, EachKindGoesToItsFiles) {
    gSettings.logFile = m_dir + "all.log";
    gSettings.logSuccessFile = m_dir + "ok.log";
    gSettings.logFailureFile = m_dir + "bad.log";
    WriteRunLog(0, 0, "a@x.org");
    WriteRunLog(1, 4, "b@x.org");
    WriteRunLog(2, 20, "c@x.org");
    EXPECT_EQ(gSettings.runLogWritten, 1);
    const std::string all = ReadAll(gSettings.logFile);
    const std::string ok = ReadAll(gSettings.logSuccessFile);
    const std::string bad = ReadAll(gSettings.logFailureFile);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3);
    EXPECT_NE(ok.find("\tto a@x.org\te-mail(s) sent without errors\tErrorLevel 0\n"), std::string::npos);
    EXPECT_EQ(ok.find("b@x.org"), std::string::npos);
    EXPECT_NE(bad.find("\tto b@x.org\tThere was error(s) while sending message\tErrorLevel 4\n"), std::string::npos);
    EXPECT_NE(bad.find("\tto c@x.org\te-mail(s) sent with some warnings\tErrorLevel 20\n"), std::string::npos);
    EXPECT_EQ(bad.find("a@x.org"), std::string::npos);
}

TEST_F(RunLogTest, SameFileForLogAndFailureGetsTwoIdenticalLines) {
    gSettings.logFile = gSettings.logFailureFile = m_dir + "all.log";
    WriteRunLog(1, 5, "a@x.org");
    const std::string all = ReadAll(gSettings.logFile);
    const size_t half = all.size() / 2;
    EXPECT_EQ(all.substr(0, half), all.substr(half));
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2);
}

TEST_F(RunLogTest, UnopenableLogWarnsAndDebugAddsTheReason) {
    const std::string path = m_dir + "no-such-dir/x.log";
    gSettings.logFile = path;
    for (int debug : {0, 1}) {
        gSettings.debug = debug;
        testing::internal::CaptureStdout();
        WriteRunLog(0, 0, "a@x.org");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Warning: Can't open log file\n", 0), 0u) << out;
        // The reason is the platform's own text.
        const bool detail = out.find("         " + path + " - ") != std::string::npos;
        EXPECT_EQ(detail, debug == 1) << out;
    }
    gSettings.quiet = 1;
    testing::internal::CaptureStdout();
    WriteRunLog(0, 0, "a@x.org");
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Warning"), std::string::npos);
    EXPECT_EQ(gSettings.runLogWritten, 1);
}

}  // namespace
