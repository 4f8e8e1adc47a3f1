#include "cmdline/settings_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cmdline/param_file.h"
#include "core/exit_codes.h"
#include "support/cmdline_test_util.h"

namespace {

using Words = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(SettingsSections, SectionLines) {
    struct Case {
        const char* line;
        const char* name;
    } cases[] = {
        {"[work]", "work"},
        {"  [home.mail]\t", "home.mail"},
        {"[a-b_c@d]", "a-b_c@d"},
        {"[]", ""},                 // no name
        {"[two words]", ""},        // a name holds no blank
        {"[[x]]", ""},              // nor a bracket
        {"-SUBJECT [work]", ""},    // a value that happens to hold brackets
        {"[work] -SERVER x", ""},
        {"#[work]", ""},
        {"work]", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SectionName(c.line), c.name) << c.line;
}

TEST(SettingsSections, FileSplitIntoDefaultsAndAccounts) {
    const auto sections = SplitSections(
        "-SERVER all.example\r\n# comment\n[work]\n-SERVER work.example\n-USER me\n"
        "[home]\n[work]\n-PORT 2525");
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].name, "");
    EXPECT_EQ(SplitConfigText(sections[0].text), (Words{"-SERVER", "all.example"}));
    EXPECT_EQ(sections[1].name, "work");
    EXPECT_EQ(SplitConfigText(sections[1].text),
              (Words{"-SERVER", "work.example", "-USER", "me"}));
    EXPECT_EQ(sections[2].name, "home");
    EXPECT_EQ(sections[2].text, "");
    EXPECT_EQ(sections[3].name, "work");
    EXPECT_EQ(SplitConfigText(sections[3].text), (Words{"-PORT", "2525"}));

    // Without a section line the whole file is its defaults.
    const auto plain = SplitSections("-TO a@example.org");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(SplitConfigText(plain[0].text), (Words{"-TO", "a@example.org"}));
}

TEST(SettingsPermissions, OthersMayReadFromMode) {
    struct Case {
        unsigned mode;
        bool open;
    } cases[] = {
        {0600, false}, {0400, false}, {0700, false}, {0200, false},
        {0640, true},  {0604, true},  {0644, true},  {0444, true},
        {0620, false},  // others may write but not read: the secret stays unread
        {0602, false},
        {0100640, true},  // a regular file's type bits do not count
    };
    for (const Case& c : cases) EXPECT_EQ(OthersMayRead(c.mode), c.open) << std::oct << c.mode;
}

TEST(SettingsPermissions, WordsThatGiveAPasswordInTheClear) {
    InitOptionNames();
    struct Case {
        Words words;
        bool password;
    } cases[] = {
        {{"-PASS", "secret"}, true},
        {{"-password", "secret"}, true},
        {{"-SERVER", "x", "-PASSWORD", "two words"}, true},
        {{"-PASS"}, false},                      // no value
        {{"-PASS", "-USER", "me"}, false},
        {{"-PASS", "-UF", "secret.txt"}, false},  // the value lives in another file
        {{"-PASSENV", "MAIL_TOKEN"}, false},
        {{"-PASSCMD", "helper --token"}, false},
        {{"-SUBJECT", "-PASS"}, false},
        {{"-BODY", "my -PASS is secret"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(WordsGivePassword(c.words), c.password) << Join(c.words);
}

TEST(SettingsLayers, OptionsTheCommandLineGivesAreDroppedFromDefaults) {
    InitOptionNames();
    struct Case {
        Words defaults;
        Words commandLine;
        Words kept;
    } cases[] = {
        {{"-SERVER", "a", "-PORT", "25"}, {"-SMTP", "b"}, {"-PORT", "25"}},
        {{"-TO", "x@a", "-SUBJECT", "Hi", "there"}, {"-SUBJ", "Other"}, {"-TO", "x@a"}},
        {{"-BODY", "-UF", "body.txt", "-Q"}, {"-MSG", "-UF", "b.txt"}, {"-Q"}},
        {{"-HEADER", "X-A: 1", "-HEADER", "X-B: 2"}, {"-HEADER", "X-C: 3"}, {}},
        {{"stray", "-DEBUG"}, {"-TO", "y@b"}, {"stray", "-DEBUG"}},
        {{"-TO", "x@a"}, {}, {"-TO", "x@a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithoutRows(c.defaults, RowsNamedIn(c.commandLine)), c.kept) << Join(c.defaults);
}

class Accounts : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("settings_accounts_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        ResetSettingsForTest();
        gSettings.quiet = 1;
        // A run without default files starts with no files read.
        const char* const start[] = {"tarvelsend", "-NODEFAULTS"};
        ASSERT_TRUE(LoadDefaultSettings(2, start));
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    int Parse(const Words& words) {
        std::vector<const char*> argv{"tarvelsend"};
        for (const std::string& w : words) argv.push_back(w.c_str());
        return ParseArguments(static_cast<int>(argv.size()), argv.data());
    }
    fs::path dir_;
};

TEST_F(Accounts, SectionOfAConfigFileAppliedByName) {
    const std::string cfg = Write("a.cfg", "-SERVER default.example\n[Work]\n-SERVER work.example\n"
                                           "-USER me\n[home]\n-SERVER home.example\n");
    gSettings.quiet = 1;
    EXPECT_EQ(Parse({"-CONFIG", cfg, "-ACCOUNT", "work"}), 0);
    EXPECT_EQ(gSettings.server, "work.example");  // names ignore case
    EXPECT_EQ(gSettings.userName, "me");
    EXPECT_EQ(gSettings.account, "work");

    ResetSettingsForTest();
    gSettings.quiet = 1;
    EXPECT_EQ(Parse({"-CONFIG", cfg}), 0);
    EXPECT_EQ(gSettings.server, "default.example");  // sections wait for -ACCOUNT
    EXPECT_EQ(gSettings.userName, "");
}

TEST_F(Accounts, UnknownAccountStopsTheWalk) {
    const std::string cfg = Write("a.cfg", "[work]\n-SERVER work.example\n");
    gSettings.quiet = 1;
    EXPECT_EQ(Parse({"-CONFIG", cfg, "-ACCOUNT", "play", "-SUBJECT", "x"}), kExitUnknownAccount);
    EXPECT_EQ(gSettings.subject, "");
    EXPECT_NE(LastErrorLine().find("play"), std::string::npos) << LastErrorLine();
}

TEST_F(Accounts, AnAccountNamingItselfIsBounded) {
    const std::string cfg = Write("a.cfg", "[loop]\n-ACCOUNT loop\n");
    gSettings.quiet = 1;
    EXPECT_EQ(Parse({"-CONFIG", cfg, "-ACCOUNT", "loop"}), kExitFileNotRead);
    EXPECT_EQ(gSettings.configDepth, 0);
}

}  // namespace
