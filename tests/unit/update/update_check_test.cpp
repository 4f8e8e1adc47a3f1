#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "update/update_check.h"
#include "update/update_state.h"

using namespace update_detail;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tarvelsend-update-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

TEST(UpdateAnswers, LastAnswerForms) {
    struct Case {
        std::string answer;
        bool ok;
        int major;
        int minor;
    } cases[] = {
        {"last [9.1]", true, 9, 1},
        {"last [10.0]\r\n", true, 10, 0},
        {"last [9.12] and more text after the value", true, 9, 12},
        {"last [9.2", false, 0, 0},
        {"last[9.2]", false, 0, 0},
        {"LAST [9.2]", false, 0, 0},
        {" last [9.2]", false, 0, 0},
        {"path [9.2]", false, 0, 0},
        {"last [92]", false, 0, 0},
        {"last [.2]", false, 0, 0},
        {"last [9.]", false, 0, 0},
        {"last [9.x]", false, 0, 0},
        {"last [-9.2]", false, 0, 0},
        // The closing bracket lies beyond the first 20 characters.
        {"last [9.2000000000000]", false, 0, 0},
        {"", false, 0, 0},
        {"<html><body>Not found</body></html>", false, 0, 0},
    };
    for (const auto& c : cases) {
        int major = -1;
        int minor = -1;
        EXPECT_EQ(ParseLastAnswer(c.answer, major, minor), c.ok) << c.answer;
        if (c.ok) {
            EXPECT_EQ(major, c.major) << c.answer;
            EXPECT_EQ(minor, c.minor) << c.answer;
        }
    }
}

TEST(UpdateAnswers, BracketAnswerForms) {
    // "text [" + 193 bytes + "]" is exactly 200 characters.
    const std::string longValue(193, 'x');
    struct Case {
        std::string answer;
        std::string name;
        bool ok;
        std::string value;
    } cases[] = {
        {"text [A new version is out]", "text", true, "A new version is out"},
        {"path [/download/]\n", "path", true, "/download/"},
        {"text []", "text", true, ""},
        {"text [first] second]", "text", true, "first"},
        {"text [" + longValue + "]", "text", true, longValue},
        {"text [" + longValue + "x]", "text", false, ""},
        {"text [no end", "text", false, ""},
        {"path [x]", "text", false, ""},
        {"text[x]", "text", false, ""},
    };
    for (const auto& c : cases) {
        std::string value = "unchanged";
        EXPECT_EQ(ParseBracketAnswer(c.answer, c.name, value), c.ok) << c.answer;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.answer;
        }
    }
}

// Only a readable "last" answer naming this version or an older one means "latest"; an
// answer that cannot be read is a failed check at every step.
TEST(UpdateAnswers, DecisionOverTheAnswersSoFar) {
    using V = UpdateVerdict;
    const struct {
        std::vector<std::string> answers;
        UpdateVerdict verdict;
        std::string notice;
    } cases[] = {
        {{}, V::ReadNext, ""},
        {{"last [9.1]"}, V::Latest, ""},
        {{"last [9.0]\r\n"}, V::Latest, ""},
        {{"last [99.9]"}, V::ReadNext, ""},
        {{"last [99.9]", "path [https://download.example/]"}, V::ReadNext, ""},
        {{"last [99.9]", "path [x]", "text [Version 99.9 is out]"}, V::Announce, "Version 99.9 is out"},
        {{"last [99.9]", "path [x]", "text [New\x1b[2J]"}, V::Announce, "New[2J"},
        // Garbled or partial "last" answers.
        {{""}, V::Failed, ""},
        {{"version [9.2]"}, V::Failed, ""},
        {{"last 9.2"}, V::Failed, ""},
        {{"last [9.2"}, V::Failed, ""},
        {{"last [9.]"}, V::Failed, ""},
        {{"last [x.y]"}, V::Failed, ""},
        {{"<html>last [9.2]</html>"}, V::Failed, ""},
        // After a newer version was named, its path and text must be readable too.
        {{"last [99.9]", ""}, V::Failed, ""},
        {{"last [99.9]", "path: /x"}, V::Failed, ""},
        {{"last [99.9]", "path []"}, V::Failed, ""},
        {{"last [99.9]", "path [x"}, V::Failed, ""},
        {{"last [99.9]", "path [x]", ""}, V::Failed, ""},
        {{"last [99.9]", "path [x]", "text [" + std::string(300, 'x') + "]"}, V::Failed, ""},
        {{"last [99.9]", "path [x]", "text New"}, V::Failed, ""},
        {{"last [99.9]", "path [x]", "text []"}, V::Failed, ""},
        {{"last [99.9]", "path [x]", "text [\x1b\x07 ]"}, V::Failed, ""},
    };
    for (const auto& c : cases) {
        const UpdateDecision d = JudgeUpdateAnswers(c.answers, true);
        const std::string shown = c.answers.empty() ? "(none)" : c.answers.back();
        EXPECT_EQ(d.verdict, c.verdict) << c.answers.size() << ": " << shown;
        EXPECT_EQ(d.notice, c.notice) << shown;
    }
}

TEST(UpdateAnswers, NewerVersionComparesMajorThenMinor) {
    EXPECT_FALSE(IsNewerThanRunning(9, 1));
    EXPECT_FALSE(IsNewerThanRunning(9, 0));
    EXPECT_FALSE(IsNewerThanRunning(8, 99));
    EXPECT_TRUE(IsNewerThanRunning(9, 2));
    EXPECT_TRUE(IsNewerThanRunning(9, 10));
    EXPECT_TRUE(IsNewerThanRunning(10, 0));
}

TEST(UpdateAnswers, ControlCharactersAreRemoved) {
    struct Case {
        std::string in;
        bool utf8;
        std::string out;
    } cases[] = {
        {"plain text", true, "plain text"},
        {"\x1b[31mred\x1b[0m", true, "[31mred[0m"},
        {"a\r\nb\tc\x7f" "d", true, "abcd"},
        {"caf\xC3\xA9 \xC2\xB7 ok", true, "caf\xC3\xA9 \xC2\xB7 ok"},
        {"x\xC2\x9B" "2Jy", true, "x2Jy"},
        {"x\x9B" "2Jy \xE9", false, "x2Jy \xE9"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutControlChars(c.in, c.utf8), c.out) << c.in;
}

TEST(UpdateService, BaseAddressComesFromTheEnvironmentOrTheBuild) {
    {
        ScopedEnv env("TARVELSEND_UPDATE_URL", "http://127.0.0.1:8080/svc//");
        EXPECT_EQ(BaseAddress(), "http://127.0.0.1:8080/svc");
        EXPECT_EQ(ResourceAddress(BaseAddress(), "last"), "http://127.0.0.1:8080/svc/last");
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv env("TARVELSEND_UPDATE_URL", unset);
        EXPECT_EQ(BaseAddress().rfind("https://", 0), 0u) << BaseAddress();
    }
}

TEST(UpdateService, OneTimeBudgetCoversAllRequests) {
    struct Case {
        int timeoutMs;
        long elapsedMs;
        long left;
    } cases[] = {
        {60000, 0, 60000},
        {5000, 1200, 3800},   // later requests get only what the earlier ones left
        {5000, 4999, 1},
        {5000, 5000, 0},      // spent: no further request is made
        {5000, 90000, 0},
        {5000, -3, 5000},     // a clock step backwards never adds time
        {0, 0, 60000},        // no usable setting still bounds the check
        {-1000, 59000, 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequestTimeoutMs(CheckBudgetMs(c.timeoutMs), c.elapsedMs), c.left)
            << c.timeoutMs << " " << c.elapsedMs;
}

TEST(UpdateSwitch, FirstByteDecides) {
    struct Case {
        std::string contents;
        bool enabled;
    } cases[] = {{"1", true},   {"yes\n", true}, {"0", false},  {"0\n", false},
                 {"", false},   {std::string(1, '\0') + "1", false}, {" 0", true}};
    for (const auto& c : cases) EXPECT_EQ(SwitchEnabled(c.contents), c.enabled) << c.contents;
}

TEST(UpdateSwitch, ReadsTheFileInTheConfigurationDirectory) {
    TempDir dir;
    ScopedEnv env("TARVELSEND_SYSCONFDIR", dir.Path().c_str());
    EXPECT_EQ(SysconfDir(), dir.Path());
    EXPECT_FALSE(ReadAutoUpdateSetting());  // no file
    WriteFile(dir.Path() + "/update-auto", "1\n");
    EXPECT_TRUE(ReadAutoUpdateSetting());
    WriteFile(dir.Path() + "/update-auto", "0\n");
    EXPECT_FALSE(ReadAutoUpdateSetting());
}

TEST(UpdateStamp, EncodesTheLocalDate) {
    struct tm date {};
    date.tm_year = 2024 - 1900;
    date.tm_mon = 2;  // March
    date.tm_mday = 7;
    EXPECT_EQ(StampFor(date), 2024L * 65536 + 3 * 256 + 7);
}

TEST(UpdateStamp, PathFollowsXdgStateHome) {
    {
        ScopedEnv state("XDG_STATE_HOME", "/var/tmp/state");
        EXPECT_EQ(StampPath(), "/var/tmp/state/tarvelsend/last-update-check");
    }
    ScopedEnv home("HOME", "/home/someone");
    for (const char* state : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ScopedEnv env("XDG_STATE_HOME", state);
        EXPECT_EQ(StampPath(), "/home/someone/.local/state/tarvelsend/last-update-check");
    }
}

TEST(UpdateStamp, OneAutomaticCheckPerDay) {
    TempDir dir;
    const std::string stamp = dir.Path() + "/deep/tarvelsend/last-update-check";
    const long today = 2024L * 65536 + 3 * 256 + 7;

    EXPECT_TRUE(ClaimDailyCheck(stamp, today));  // no stamp yet; directories are made
    EXPECT_EQ(Trim(ReadAll(stamp)), std::to_string(today));
    EXPECT_FALSE(ClaimDailyCheck(stamp, today));  // same day
    EXPECT_TRUE(ClaimDailyCheck(stamp, today + 1));  // the next day
    EXPECT_EQ(Trim(ReadAll(stamp)), std::to_string(today + 1));

    // A damaged stamp is not today's.
    WriteFile(stamp, "garbage");
    EXPECT_TRUE(ClaimDailyCheck(stamp, today));
    EXPECT_EQ(Trim(ReadAll(stamp)), std::to_string(today));
    EXPECT_EQ(fs::directory_iterator(fs::path(stamp).parent_path())->path(), fs::path(stamp))
        << "no temporary file is left behind";
}

TEST(UpdateStamp, UnusableStampMeansNotDue) {
    TempDir dir;
    // The stamp directory cannot be made: a file stands in its way.
    WriteFile(dir.Path() + "/blocked", "");
    EXPECT_FALSE(ClaimDailyCheck(dir.Path() + "/blocked/tarvelsend/last-update-check", 1));

    // The stamp cannot be read.
    const std::string stamp = dir.Path() + "/last-update-check";
    fs::create_directory(stamp);
    EXPECT_FALSE(ClaimDailyCheck(stamp, 2));

    // No home directory at all.
    EXPECT_FALSE(ClaimDailyCheck("", 2));
}
