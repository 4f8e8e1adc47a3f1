#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cmdline/param_file.h"
#include "support/cmdline_test_util.h"

namespace {

using Words = std::vector<std::string>;
namespace fs = std::filesystem;

class ParamFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "cmdline_pf_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

TEST(ParamFileDecode, ByteOrderMarksAndZeroBytes) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain 8-bit text", "a\r\nb", "a\r\nb"},
        {"zero bytes become spaces", "a\0b\0"s, "a b "},
        {"UTF-8 mark dropped", "\xEF\xBB\xBFx\xC3\xA9", "x\xC3\xA9"},
        {"UTF-8 text ends at a zero byte", "\xEF\xBB\xBF" "ab\0cd"s, "ab"},
        {"UTF-16 LE to UTF-8", "\xFF\xFE" "A\0\xE9\0\xAC\x20"s, "A\xC3\xA9\xE2\x82\xAC"},
        {"UTF-16 surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"UTF-16 lone high surrogate", "\xFF\xFE\x3D\xD8" "A\0"s, "\xEF\xBF\xBD" "A"},
        {"UTF-16 lone low surrogate", "\xFF\xFE\x00\xDE"s, "\xEF\xBF\xBD"},
        {"UTF-16 high surrogate at the end", "\xFF\xFE\x3D\xD8"s, "\xEF\xBF\xBD"},
        {"UTF-16 ends at a zero unit", "\xFF\xFE" "a\0\0\0b\0"s, "a"},
        {"UTF-16 odd last byte pairs with zero", "\xFF\xFE" "a\0b"s, "ab"},
        {"UTF-16 line breaks kept", "\xFF\xFE" "a\0\r\0\n\0b\0"s, "a\r\nb"},
        {"UTF-16 BE to UTF-8", "\xFE\xFF" "\0A\0\xE9\x20\xAC"s, "A\xC3\xA9\xE2\x82\xAC"},
        {"UTF-16 BE surrogate pair", "\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
        {"UTF-16 BE ends at a zero unit", "\xFE\xFF" "\0a\0\0\0b"s, "a"},
        {"UTF-16 BE option word", "\xFE\xFF\0-\0Q\0\r\0\n"s, "-Q\r\n"},
        {"empty", "", ""},
        {"single byte", "\xFF", "\xFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeParameterBytes(c.bytes), c.expected) << c.what;
}

TEST(ConfigSplit, LinesBecomeWords) {
    struct Case {
        std::string text;
        Words expected;
    } cases[] = {
        {"-SUBJECT Monthly report", {"-SUBJECT", "Monthly report"}},
        {"-TO alpha beta", {"-TO", "alpha beta"}},
        {"-SSL -DEBUG", {"-SSL", "-DEBUG"}},
        {"-SSL -DEBUG -QUIET", {"-SSL", "-DEBUG -QUIET"}},
        {"-BODY -UF my body.txt", {"-BODY", "-UF", "my body.txt"}},
        {"-BODY -usefile\tmy body.txt", {"-BODY", "-usefile", "my body.txt"}},
        {"-BODY -UF", {"-BODY", "-UF"}},
        {"-BODY -UFO x", {"-BODY", "-UFO x"}},
        {"-TO\t  a@x  ", {"-TO", "a@x"}},
        {"# comment\n\n   \n-SSL\r\n\r\n-TO a # not a comment", {"-SSL", "-TO", "a # not a comment"}},
        {"  #indented comment\n-Q", {"-Q"}},
        {"\"-TO\" \"a b\"", {"-TO", "a b"}},
        {"-SUBJECT \"", {"-SUBJECT", "\""}},
        {"-SUBJECT \"\"", {"-SUBJECT", ""}},
        {"-SUBJECT say \"hi\"", {"-SUBJECT", "say \"hi\""}},
        {"a\rb\rc", {"a", "b", "c"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitConfigText(c.text), c.expected) << c.text;
}

TEST(ConfigSplit, StopsAtTheWordLimit) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "-TO a" + std::to_string(i) + "\n";
    Words words = SplitConfigText(text);
    ASSERT_EQ(words.size(), kMaxConfigWords);
    EXPECT_EQ(words.back(), "-TO");
}

TEST(ConfigSplit, ManyMarkersOnOneLineStopAtTheWordLimit) {
    // Copying the rest of the line for every marker made this take minutes.
    std::string text = "-BODY";
    for (int i = 0; i < 400000; ++i) text += " -UF";
    text += " body.txt\n-SUBJECT lost";
    Words words = SplitConfigText(text);
    ASSERT_EQ(words.size(), kMaxConfigWords);
    EXPECT_EQ(words.front(), "-BODY");
    EXPECT_EQ(words.back(), "-UF");
}

TEST_F(ParamFiles, OpenFailuresReportTheOsError) {
    const std::string idle = (dir_ / "idle fifo").string();
    ASSERT_EQ(mkfifo(idle.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {(dir_ / "missing.txt").string(), "No such file or directory"},
        {dir_.string(), "Permission denied"},
        {idle, "No process is on the other end of the pipe."},  // refused, not waited for
    };
    for (const Case& c : cases) {
        ResetSettingsForTest();
        std::string text = "old";
        bool ok = true;
        std::string out = CaptureOutput([&] { ok = ReadParameterFile(c.path, text); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(gSettings.ErrorLevel, 1);
        EXPECT_EQ(out, "File: " + c.path + " - OS error: " + c.reason + "\n\n");
    }
}

TEST_F(ParamFiles, ValueFilesFeedTheOptionRules) {
    const std::string two = Write("two lines.txt", "line one\r\nline two\r\n");
    const std::string utf16 = Write("u16.txt", std::string("\xFF\xFE" "K\0\xF6\0r\0", 8));
    const std::string empty = Write("empty.txt", "");
    const std::string utf16be = Write("u16be.txt", std::string("\xFE\xFF" "\0K\0\xF6\0r", 8));
    ExpectTextFields({
        {{"-SUBJECT", "-UF", utf16be}, &RunSettings::subject, "K\xC3\xB6r", 0},
        {{"-SUBJECT", "-UF", two}, &RunSettings::subject, "line oneline two", 0},
        {{"-BODY", "-USEFILE", two}, &RunSettings::body, "line one\r\nline two\r\n", 0},
        {{"-BODY", two, "-uf"}, &RunSettings::body, "line one\r\nline two\r\n", 0},
        {{"-BODY", "-UF", "\"" + two + "\""}, &RunSettings::body, "line one\r\nline two\r\n", 0},
        {{"-SUBJECT", "-UF", utf16}, &RunSettings::subject, "K\xC3\xB6r", 0},
        {{"-SUBJECT", "-UF", empty}, &RunSettings::subject, "", 19},
        {{"-LOG", "-UF", Write("name.txt", "\"run.log\"\r\n")}, &RunSettings::logFile, "run.log", 0},
    });
}

TEST_F(ParamFiles, ValueFileErrorsStopTheWalk) {
    struct Case {
        Words words;
        int level;
    } cases[] = {
        {{"-BODY", "-UF", (dir_ / "nope.txt").string(), "-SUBJECT", "after"}, 1},
        // A marker before any option reads an empty path.
        {{"-UF", "-TO", "x", "-SUBJECT", "after"}, 1},
    };
    for (const Case& c : cases) {
        int rc = 0;
        CaptureOutput([&] { rc = ParseWords(c.words); });
        EXPECT_EQ(rc, c.level) << Join(c.words);
        EXPECT_EQ(gSettings.subject, "") << Join(c.words);
    }
}

TEST_F(ParamFiles, ConfigFilesAreWalkedInPlace) {
    const std::string body = Write("my body.txt", "from a file");
    const std::string cfg = Write("run.cfg",
                                  "# settings\n"
                                  "-SUBJECT B\n"
                                  "\n"
                                  "-TO alpha beta\n"
                                  "-BODY -UF " + body + "\n"
                                  "-SSL -DEBUG -QUIET\n");
    std::string out = CaptureOutput([&] {
        EXPECT_EQ(ParseWords({"-SUBJECT", "A", "-CONFIG", cfg, "-SUBJECT", "C"}), 0);
    });
    EXPECT_EQ(gSettings.subject, "ABC");
    ASSERT_EQ(gSettings.recipients.size(), 1u);
    EXPECT_EQ(gSettings.recipients[0].text, "alpha beta");
    EXPECT_EQ(gSettings.body, "from a file");
    EXPECT_EQ(gSettings.ssl, 1);
    EXPECT_EQ(gSettings.debug, 0);
    EXPECT_EQ(gSettings.quiet, 0);
    EXPECT_EQ(gSettings.port, 465);
    EXPECT_EQ(gSettings.WarningLevel, 11);
    EXPECT_EQ(out, "Warning: Unknown parameter: -DEBUG -QUIET\n");
    EXPECT_EQ(gSettings.configDepth, 0);
}

TEST_F(ParamFiles, SelfIncludingConfigOverflows) {
    const std::string path = (dir_ / "self.cfg").string();
    Write("self.cfg", "-SUBJECT x\n-CONFIG " + path + "\n");
    int rc = 0;
    std::string out = CaptureOutput([&] { rc = ParseWords({"-CFG", path}); });
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(gSettings.ErrorLevel, 2);
    EXPECT_EQ(out, "File: " + path + " - OS error: Overflow (20)\n");
    EXPECT_EQ(gSettings.subject, std::string(20, 'x'));
    EXPECT_EQ(gSettings.configDepth, 0);
}

TEST_F(ParamFiles, SiblingConfigFilesDoNotAddUp) {
    const std::string empty = Write("empty.cfg", "");
    const std::string one = Write("one.cfg", "-SUBJECT s");
    Words words;
    for (int i = 0; i < 25; ++i) {
        words.push_back("-CONFIG");
        words.push_back(i % 2 ? empty : one);
    }
    int rc = 0;
    CaptureOutput([&] { rc = ParseWords(words); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gSettings.subject, std::string(13, 's'));
    EXPECT_EQ(gSettings.configDepth, 0);
}

TEST_F(ParamFiles, ConfigWithoutNameStopsTheRun) {
    int rc = 0;
    std::string out = CaptureOutput([&] { rc = ParseWords({"-CONFIG", "-SUBJECT", "x"}); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out.rfind("File:  - OS error: ", 0), 0u) << out;
    EXPECT_EQ(gSettings.subject, "");
}

TEST_F(ParamFiles, MissingConfigFileIsAnOpenError) {
    const std::string path = (dir_ / "none.cfg").string();
    int rc = 0;
    std::string out = CaptureOutput([&] { rc = ParseWords({"-CONFIG", "\"" + path + "\"", "-SUBJECT", "x"}); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "File: " + path + " - OS error: No such file or directory\n\n");
    EXPECT_EQ(gSettings.subject, "");
}

}  // namespace

namespace {

TEST(CommandWords, SplitLikeConfigurationWords) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"helper", {"helper"}},
        {"  oauth-helper --account  work\t", {"oauth-helper", "--account", "work"}},
        {"\"C:\\Program Files\\helper.exe\" -t", {"C:\\Program Files\\helper.exe", "-t"}},
        {"secret-tool lookup service \"smtp work\"", {"secret-tool", "lookup", "service", "smtp work"}},
        {"a\"b c\"d", {"ab cd"}},
        {"cmd \"\" x", {"cmd", "", "x"}},
        {"cmd \"open to the end", {"cmd", "open to the end"}},
        {"printf '%s' x", {"printf", "'%s'", "x"}},  // single quotes are ordinary
        {"a;b|c `d` $(e)", {"a;b|c", "`d`", "$(e)"}},  // no shell: nothing is special
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandWords(c.text), c.words) << c.text;
}

}  // namespace
