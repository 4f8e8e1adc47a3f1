#include <gtest/gtest.h>

#include "app/debug_report.h"
#include "cmdline/normalize.h"
#include "support/cmdline_test_util.h"
#include "platform/system.h"

namespace {

using Words = std::vector<std::string>;

// The report of a parsed command line without its OS block, which depends on the machine.
std::string ReportFor(const Words& words) {
    CaptureOutput([&] { ParseWords(words); });
    NormalizeNames();
    std::string out = CaptureOutput([] { PrintDebugReport(); });
    size_t from = out.find("From ");
    return from == std::string::npos ? out : out.substr(from);
}

TEST(DebugReport, MinimalSettings) {
    EXPECT_EQ(ReportFor({}),
              "From             \n"
              "To               \n"
              "Subject          \n"
              "Body             \n"
              "Charset          UTF-8" + Separator() + "Unicode\n"
              "Priority         3" + Separator() + "Normal\n"
              "\n"
              "SMTP server      127.0.0.1" + Separator() + "60s timeout\n"
              "SMTP port        587\n"
              "\n"
              "SMTP auth        None\n"
              "\n");
}

TEST(DebugReport, FullSettingsWithMaskedPassword) {
    const std::string sep = Separator();
    EXPECT_EQ(ReportFor({"-FROM", "f@x", "-FROMNAME", "Fred", "-TO", "t@x", "-TONAME", "Tom", "-SPLIT",
                         "-CC", "c@x", "-BCC", "b@x", "-REPLYTO", "r@x", "-REPLYTONAME", "Rita",
                         "-SUBJECT", "Hi", "-BODY", "-UF", "/dev/null", "-ATTACH", "a.txt",
                         "-CHARSET", "ISO-8859-2", "-HTMLFILE", "p.html", "-PRIORITY", "HIGH",
                         "-PRECEDENCE", "bulk", "-ORG", "Acme", "-COMMENT", "note", "-RC",
                         "-HEADER", "X-A: 1", "-HEADER", "X-B: 2", "-NOXMAILER", "-DIAL", "-IP",
                         "10.0.0.1", "-SERVER", "mail.x", "-TIMEOUT", "30", "-PORT", "25", "-SSL",
                         "-STARTTLS", "-AUTH", "PLAINOLD", "-USER", "u", "-PASS", "s3cret!",
                         "-WAITBEFORE", "2", "-WAITAFTER", "3", "-TESTHTML", "-LOG", "run.log",
                         "-OLDSTYLE", "-SAVEEML", "out.eml", "-OPENEML", "in.eml"}),
              "From             \"Fred\" f@x\n"
              "To               \"Tom\" <t@x>\n"
              "Split            Yes\n"
              "CC               c@x\n"
              "BCC              b@x\n"
              "Reply-To         \"Rita\" r@x\n"
              "Subject          Hi\n"
              "Body             \n"
              "Attachment(s)    a.txt\n"
              "Charset          ISO-8859-2" + sep + "Central European\n"
              "HTML file name   p.html\n"
              "Priority         2" + sep + "High\n"
              "Precedence       bulk\n"
              "Organization     Acme\n"
              "Comment          note\n"
              "Confirm reading  Yes\n"
              "Custom header    X-A: 1\n"
              "Custom header    X-B: 2\n"
              "No X-Mailer      Yes\n"
              "Auto connect     Yes\n"
              "Use IP           10.0.0.1\n"
              "\n"
              "SMTP server      mail.x" + sep + "30s timeout\n"
              "SMTP port        25" + sep + "SSL\n"
              "\n"
              "SMTP auth        Plain (v 1.x)\n"
              "Username         u\n"
              "Password         ********\n"
              "\n"
              "Wait before      2 sec.\n"
              "Wait after       3 sec.\n"
              "HTML test mode   Yes\n"
              "Log file name    run.log\n"
              "Oldstyle         Yes\n"
              "Save to EML      out.eml\n"
              "Open EML         in.eml\n"
              "\n");
}

TEST(DebugReport, ValueDetails) {
    const std::string sep = Separator();
    struct Case {
        Words words;
        std::string line;
    } cases[] = {
        {{"-REPLYTO", "r@x"}, "Reply-To          r@x\n"},
        {{"-CHARSET", "koi8-r"}, "Charset          koi8-r\n"},
        {{"-CHARSET", "Windows-1258"}, "Charset          Windows-1258" + sep + "Vietnamese\n"},
        {{"-PRIORITY", "0"}, "Priority         0" + sep + "Not set\n"},
        {{"-STARTTLS"}, "SMTP port        587" + sep + "STARTTLS\n"},
        {{"-SSL"}, "SMTP port        465" + sep + "SSL\n"},
        {{"-BODY", "a\r\nb"}, "Body             a\nb\n"},
        {{"-ATTACH", "a\r\nb"}, "Attachment(s)    a\nb\n"},
        {{"-AUTH", "AUTO"}, "SMTP auth        Automatic\n"},
        {{"-LOG", "x.log"}, "\n\nLog file name    x.log\n\n"},
        // The words in the order they are sent, whatever the order given.
        {{"-RC", "-NOTIFY", "delay,success", "-RET", "hdrs", "-ENVID", "QQ3"},
         "Confirm reading  Yes\n"
         "DSN notify       SUCCESS,DELAY\n"
         "DSN return       HDRS\n"
         "DSN envelope id  QQ3\n"},
        {{"-RET", "full"}, "Priority         3" + sep + "Normal\nDSN return       FULL\n"},
    };
    for (const Case& c : cases) {
        const std::string out = ReportFor(c.words);
        EXPECT_NE(out.find(c.line), std::string::npos) << Join(c.words) << "\n" << out;
    }
    EXPECT_EQ(ReportFor({"-PASS", "hunter2"}).find("hunter2"), std::string::npos);
    EXPECT_EQ(ReportFor({}).find("Password"), std::string::npos);
}

TEST(DebugReport, NameTables) {
    const char* auth[] = {"None", "CRAM-MD5", "Login",     "Plain (v 1.x)", "NTLM",
                          "Plain", "Automatic", "XOAUTH2", "OAUTHBEARER",   ""};
    for (int i = 0; i <= 9; ++i) EXPECT_EQ(AuthMethodName(i), auth[i]);
    const char* prio[] = {"Not set", "Highest", "High", "Normal", "Low", "Lowest", "Not set"};
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(PriorityName(i), prio[i]);
    EXPECT_EQ(PriorityName(-1), "Not set");
    EXPECT_EQ(CharsetDescription("ISO-8859-16"), "South-Eastern European");
    EXPECT_EQ(CharsetDescription("iso-8859-1"), "Western European");
    EXPECT_EQ(CharsetDescription("utf8"), "");
}

TEST(DebugReport, OperatingSystemBlock) {
    CaptureOutput([] { ParseWords({}); });
    const std::string out = CaptureOutput([] { PrintDebugReport(); });
    if (OsPrettyName().empty()) GTEST_SKIP() << "no /etc/os-release here";
    const std::string os = OsPrettyName() + Separator() + (Is64BitMachine() ? "64-bit" : "32-bit");
    EXPECT_EQ(out.rfind("OS               " + os + "\nBuild            " + KernelRelease() + "\n\nFrom", 0), 0u)
        << out;
}

TEST(DebugReport, QuietPrintsNothing) {
    CaptureOutput([] { ParseWords({"-Q", "-DEBUG", "-PASS", "x"}); });
    EXPECT_EQ(CaptureOutput([] { PrintDebugReport(); }), "");
}

}  // namespace
