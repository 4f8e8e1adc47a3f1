#include <gtest/gtest.h>

#include <sstream>

#include "app/help.h"
#include "core/product.h"
#include "support/cmdline_test_util.h"

namespace {

using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST(HelpLayout, TwoColumnRules) {
    struct Case {
        HelpGroup group;
        Lines expected;
    } cases[] = {
        {{{"-PORT"}, {"first", "second"}},
         {"-PORT           -- first", "                   second"}},
        {{{"-SMTP", "-SERVER"}, {"first", "second"}},
         {"-SMTP           -- first", "-SERVER            second"}},
        {{{"-HELP", "-H", "-?"}, {"Display"}}, {"-HELP           -- Display", "-H", "-?"}},
        {{{"-ENTER", "-CR"}, {"a", "b", "c"}},
         {"-ENTER          -- a", "-CR                b", "                   c"}},
        {{{"-IGNOREATTACHERRORS", "-IAE"}, {"a", "b", "c"}},
         {"-IGNOREATTACHERRORS   -- a", "-IAE                     b", "                         c"}},
        {{{"-IGNORETLSERRORS", "-ITE"}, {"a"}}, {"-IGNORETLSERRORS   -- a", "-ITE"}},
        {{{"-FIFTEENCHARSXX"}, {"a", "b"}},
         {"-FIFTEENCHARSXX -- a", "                   b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatHelpGroup(c.group), c.expected) << c.group.names[0];
}

class HelpScreen : public testing::Test {
protected:
    void SetUp() override { ResetSettingsForTest(); }
    std::string Show() { return CaptureOutput([] { ShowHelp(); }); }
};

TEST_F(HelpScreen, QuietPrintsNothing) {
    gSettings.quiet = 1;
    EXPECT_EQ(Show(), "");
}

TEST_F(HelpScreen, GroupsInOrderWithEveryOptionName) {
    const Lines lines = SplitLines(Show());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Command(s)         Description");
    EXPECT_EQ(lines[2], std::string(78, '-'));

    const char* const order[] = {
        "-SMTP", "-SERVER", "-PORT", "-TO", "-TONAME", "-TOEACH", "-SPLIT", "-CC", "-BCC", "-MSG",
        "-BODY", "-TEXT", "-MESSAGE", "-ENTER", "-CR", "-EMOJI", "-EMOTE", "-SMILEY", "-FROM",
        "-ENVFROM", "-FROMNAME", "-SUBJECT", "-SUBJ", "-REPLYTO", "-REPLYTONAME", "-ATTACH", "-FILE",
        "-IGNOREATTACHERRORS", "-IAE", "-USEFILE", "-UF", "-CONFIG", "-CFG", "-ACCOUNT",
        "-NODEFAULTS", "-AUTH", "-USER",
        "-USERNAME", "-PASS", "-PASSWORD", "-PASSENV", "-PASSCMD", "-SSL", "-STARTTLS", "-TLS", "-IGNORETLSERRORS", "-ITE",
        "-HELO", "-HEADER", "-NOXMAILER", "-MESSAGEID", "-MSGID", "-ID", "-NOID", "-MIME", "-HTML",
        "-HTMLFILE", "-TESTHTML", "-CHARSET", "-PRIORITY", "-COMMENT", "-ORGANIZATION", "-ORG",
        "-PRECEDENCE", "-CONFIRM", "-RC", "-NOTIFY", "-RET", "-ENVID", "-DIAL", "-IP", "-TIMEOUT", "-WAITBEFORE", "-WAITAFTER",
        "-HIDE", "-QUIET", "-Q", "-DEBUG", "-D", "-DEBUGX", "-DX", "-SAVEEML", "-OPENEML", "-LOG",
        "-LOGSUCCESS", "-LS", "-LOGFAILURE", "-LF", "-REPORT", "-RESULT", "-POPUP", "-HOME", "-HOMEPAGE", "-LU",
        "-DOUPDATE", "-DLU", "-DONTUPDATE", "-ONLINEHELP", "-OH", "-??", "-VERSION", "-V", "-HELP", "-H", "-?"};
    // Names stand at the left margin, one per line, in the listed order.
    Lines names;
    for (size_t i = 3; i < lines.size() && lines[i] != "REQUIRED PARAMETERS"; ++i) {
        const std::string& l = lines[i];
        if (l.empty() || l[0] != '-') continue;
        names.push_back(l.substr(0, l.find(' ')));
    }
    EXPECT_EQ(names, Lines(std::begin(order), std::end(order)));
}

TEST_F(HelpScreen, GivenTextsVerbatim) {
    const std::string out = Show();
    const char* const blocks[] = {
        "-SMTP           -- Specifies SMTP server IP address or name, if not specified\n"
        "-SERVER            localhost (127.0.0.1) is used\n\n",
        "-PORT           -- Specifies SMTP server port number, if not specified\n"
        "                   default (587) is used\n\n",
        "-TO             -- Destination email address or list of addresses separated\n"
        "                   by ',' or ';'\n\n",
        "-USEFILE        -- Take parameter from a text file\n"
        "-UF                for example -TO -USEFILE c:\\files\\recipients.txt\n"
        "                               -BODY -UF c:\\files\\body.txt\n"
        "                   this parameter can be used with any other parameter\n\n",
        "-CONFIG         -- Replace part of the command line with contents of\n"
        "-CFG               configuration text file\n\n",
        "-AUTH           -- SMTP authentication - method:\n"
        "                   -AUTH PLAIN    -- Plain authentication method is used\n"
        "                   -AUTH LOGIN    -- Login authentication method is used\n"
        "                   -AUTH NTLM     -- NTLM authentication method is used\n"
        "                   -AUTH CRAM-MD5 -- CRAM-MD5 authentication is used\n"
        "                   -AUTH AUTO     -- detect auth type automatically\n"
        "                   -AUTH XOAUTH2     -- OAuth 2.0 access token given by -PASS\n"
        "                   -AUTH OAUTHBEARER -- the same token in the form of RFC 7628\n"
        "                   default        -- no authentication is used\n"
        "                   Authentication (except NTLM) requires -USER and -PASS\n\n",
        "-TLS            -- TLS version used in connection to the SMTP server:\n"
        "                   -TLS 1.0              -- v1.0 of Transport Layer Security\n"
        "                   -TLS 1.1              -- v1.1\n"
        "                   -TLS 1.2              -- v1.2\n"
        "                   -TLS 1.3              -- v1.3\n"
        "                   -TLS SSLv3            -- v3.0 of Secure Sockets Layer\n"
        "                   -TLS ALL or -TLS ANY  -- Allows Windows to choose the best method\n"
        "                   default               -- ANY is the default parameter\n\n",
        "-PRIORITY       -- Set email priority (default is NORMAL):\n"
        "                   -PRIORITY 5 or LOWEST\n"
        "                   -PRIORITY 4 or LOW\n"
        "                   -PRIORITY 3 or NORMAL\n"
        "                   -PRIORITY 2 or HIGH\n"
        "                   -PRIORITY 1 or HIGHEST\n"
        "                   -PRIORITY 0 or NOTSET\n\n",
        "-TIMEOUT        -- Set server timeouts in seconds (default is 60)\n\n",
        "-HELP           -- Display this help screen\n-H\n-?\n\n\n\nREQUIRED PARAMETERS\n",
    };
    for (const char* b : blocks) EXPECT_NE(out.find(b), std::string::npos) << b;
    EXPECT_EQ(out.find("REPLAYTO"), std::string::npos);
}

TEST_F(HelpScreen, ClosingSections) {
    const std::string b = Bullet() + " ";
    const std::string out = Show();
    const std::string tail = out.substr(out.find("REQUIRED PARAMETERS"));
    const Lines lines = SplitLines(tail);
    ASSERT_EQ(lines.size(), 16u) << tail;
    EXPECT_EQ(lines[1], b + "Provide a sender and recipient email address.");
    EXPECT_EQ(lines[2], "  " + b + "FROM");
    EXPECT_EQ(lines[3], "  " + b + "TO (or CC or BCC)");
    EXPECT_EQ(lines[4], b + "Usually, an SMTP server address is required.");
    EXPECT_EQ(lines[5], "  " + b + "SERVER");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "EXAMPLES");
    EXPECT_EQ(lines[8].rfind(b + "tarvelsend -FROM ", 0), 0u);
    EXPECT_NE(lines[8].find(" -TEXT My first email"), std::string::npos);
    EXPECT_NE(lines[9].find(", "), std::string::npos);
    EXPECT_EQ(lines[10].rfind(std::string(14, ' ') + "-TEXT My 2nd email -SUBJECT Hello world -SERVER ", 0), 0u);
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "MORE EXAMPLES");
    EXPECT_EQ(lines[13], b + kUrlHome);
    EXPECT_EQ(lines[14], b + kUrlOnlineHelp);
    EXPECT_EQ(lines[15], b + kUrlBasics);
}

}  // namespace
