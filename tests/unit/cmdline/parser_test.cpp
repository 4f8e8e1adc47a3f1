#include <gtest/gtest.h>

#include <climits>

#include "core/exit_codes.h"
#include "support/cmdline_test_util.h"

namespace {

using Words = std::vector<std::string>;

TEST(CmdlineParser, TextValues) {
    ExpectTextFields({
        {{"-SUBJECT", "Hello", "world", "-TO", "x"}, &RunSettings::subject, "Hello world", 0},
        {{"-subject", "A", "-SUBJ", "B"}, &RunSettings::subject, "AB", 0},
        {{"-SUBJECT", "-CC", "x"}, &RunSettings::subject, "", 19},
        {{}, &RunSettings::server, "127.0.0.1", 0},
        {{"-SMTP", "a", "-SERVER", "mail.example.com"}, &RunSettings::server, "mail.example.com", 0},
        {{}, &RunSettings::charset, "UTF-8", 0},
        {{"-CHARSET", "ISO-8859-2"}, &RunSettings::charset, "ISO-8859-2", 0},
        // No value keeps the default label, as -PORT keeps its default port.
        {{"-CHARSET"}, &RunSettings::charset, "UTF-8", 19},
        {{"-CHARSET", "x", "-CHARSET"}, &RunSettings::charset, "UTF-8", 19},
        {{"-BODY", "Line", "one", "-CR", "-BODY", "Line", "two"}, &RunSettings::body, "Line one\nLine two", 0},
        {{"-ENTER", "-ENTER"}, &RunSettings::body, "\n\n", 0},
        {{"-TEXT", "a", "-MSG", "b", "-MESSAGE", "c"}, &RunSettings::body, "abc", 0},
        {{"-ATTACH", "a.txt", "-FILE", "\"b c.txt\""}, &RunSettings::attachments, "a.txt| b c.txt", 0},
        {{"-BCC", "a@x", "-BCC", "b@x"}, &RunSettings::bccList, "a@x, b@x", 0},
        {{"-REPLAYTO", "r@x"}, &RunSettings::replyToAddress, "r@x", 0},
        {{"-REPLAYTONAME", "Rita"}, &RunSettings::replyToName, "Rita", 0},
        {{"-USERNAME", "u"}, &RunSettings::userName, "u", 0},
        {{"-PASSWORD", "p", "w"}, &RunSettings::password, "p w", 0},
        {{"-FROM", "a@x", "-FROM", "b@x"}, &RunSettings::fromAddress, "b@x", 0},
        {{"-LOG", "\"run log.txt\""}, &RunSettings::logFile, "run log.txt", 0},
        {{"-LS", "\"ok.log\""}, &RunSettings::logSuccessFile, "ok.log", 0},
        {{"-LF", "bad.log"}, &RunSettings::logFailureFile, "bad.log", 0},
        {{"-SAVEEML", "\"out.eml\""}, &RunSettings::saveEmlFile, "out.eml", 0},
        {{"-REPORT", "\"run report.json\""}, &RunSettings::reportFile, "run report.json", 0},
        {{"-OPENEML", "\"in.eml\""}, &RunSettings::openEmlFile, "\"in.eml\"", 0},
        {{"-MSGID", "<id@x>"}, &RunSettings::messageId, "<id@x>", 0},
        {{"-ID"}, &RunSettings::messageId, "", 19},
        {{"-HELO", "client.example"}, &RunSettings::heloName, "client.example", 0},
        {{"-IP", "10.0.0.1"}, &RunSettings::bindAddress, "10.0.0.1", 0},
        {{"-ORG", "Acme"}, &RunSettings::organization, "Acme", 0},
        {{"-PRECEDENCE", "bulk"}, &RunSettings::precedence, "bulk", 0},
        {{"-COMMENT", "hi"}, &RunSettings::comment, "hi", 0},
        {{"-HTMLFILE", "page.html"}, &RunSettings::htmlFile, "page.html", 0},
        // A help word after the first argument is an ordinary value word.
        {{"-SUBJECT", "-help"}, &RunSettings::subject, "-help", 0},
        {{"-ENVID", "QQ314159"}, &RunSettings::dsnEnvid, "QQ314159", 0},
        {{"-ENVID", "a+b=c!~"}, &RunSettings::dsnEnvid, "a+b=c!~", 0},
        {{"-ENVID", std::string(100, 'x')}, &RunSettings::dsnEnvid, std::string(100, 'x'), 0},
        {{"-ENVID"}, &RunSettings::dsnEnvid, "", 19},
    });
}

TEST(CmdlineParser, NumberAndKeywordValues) {
    struct Case {
        Words words;
        int RunSettings::*field;
        int expected;
        int warning;
    } cases[] = {
        {{}, &RunSettings::port, 587, 0},
        {{"-PORT", "25"}, &RunSettings::port, 25, 0},
        {{"-PORT"}, &RunSettings::port, 587, 19},
        {{"-PORT", "abc"}, &RunSettings::port, 0, 0},
        {{"-PORT", "65535"}, &RunSettings::port, 65535, 0},
        {{"-SSL"}, &RunSettings::port, 465, 0},
        {{"-SSL", "-PORT", "25"}, &RunSettings::port, 25, 0},
        {{"-PORT", "25"}, &RunSettings::portDefaulted, 0, 0},
        {{}, &RunSettings::timeoutMs, 60000, 0},
        {{"-TIMEOUT", "30"}, &RunSettings::timeoutMs, 30000, 0},
        {{"-TIMEOUT", "0"}, &RunSettings::timeoutMs, 60000, 0},
        {{"-TIMEOUT", "x"}, &RunSettings::timeoutMs, 60000, 0},
        {{"-TIMEOUT", "-5"}, &RunSettings::timeoutMs, 60000, 0},
        {{"-TIMEOUT", "99999999"}, &RunSettings::timeoutMs, INT_MAX, 0},
        {{"-WAITBEFORE", "2"}, &RunSettings::waitBeforeMs, 2000, 0},
        {{"-WAITAFTER", "-3"}, &RunSettings::waitAfterMs, 0, 0},
        {{"-AUTH", "login"}, &RunSettings::authMethod, AUTH_LOGIN, 0},
        {{"-AUTH", "PlainOld"}, &RunSettings::authMethod, AUTH_PLAINOLD, 0},
        {{"-AUTH", "PLAIN"}, &RunSettings::authMethod, AUTH_PLAIN, 0},
        {{"-AUTH", "ntlm"}, &RunSettings::authMethod, AUTH_NTLM, 0},
        {{"-AUTH", "cram-md5"}, &RunSettings::authMethod, AUTH_CRAM_MD5, 0},
        {{"-AUTH", "AUTO"}, &RunSettings::authMethod, AUTH_AUTO, 0},
        {{"-AUTH", "xoauth2"}, &RunSettings::authMethod, AUTH_XOAUTH2, 0},
        {{"-AUTH", "OAuthBearer"}, &RunSettings::authMethod, AUTH_OAUTHBEARER, 0},
        {{"-AUTH", "LOGIN", "-AUTH", "FOO"}, &RunSettings::authMethod, AUTH_LOGIN, 0},
        {{"-AUTH", "FOO"}, &RunSettings::authMethod, AUTH_NONE, 11},
        {{"-AUTH"}, &RunSettings::authMethod, AUTH_NONE, 19},
        {{"-Q", "-AUTH", "FOO"}, &RunSettings::authMethod, AUTH_NONE, 0},
        {{}, &RunSettings::priority, 3, 0},
        {{"-PRIORITY", "highest"}, &RunSettings::priority, 1, 0},
        {{"-PRIORITY", "2"}, &RunSettings::priority, 2, 0},
        {{"-PRIORITY", "LOWEST"}, &RunSettings::priority, 5, 0},
        {{"-PRIORITY", "NotSet"}, &RunSettings::priority, 0, 0},
        {{"-PRIORITY", "low", "-PRIORITY", "urgent"}, &RunSettings::priority, 4, 11},
        {{"-PRIORITY", "6"}, &RunSettings::priority, 3, 11},
        {{"-TLS", "1.2", "-TLS", "1.3"}, &RunSettings::tlsProtocols, 0x2800, 0},
        {{"-TLS", "1.0"}, &RunSettings::tlsProtocols, 0x80, 0},
        {{"-TLS", "1.1"}, &RunSettings::tlsProtocols, 0x200, 0},
        {{"-TLS", "sslv3"}, &RunSettings::tlsProtocols, 0x20, 0},
        {{"-TLS", "SSLv2"}, &RunSettings::tlsProtocols, 0x8, 0},
        {{"-TLS", "1.2", "-TLS", "ANY"}, &RunSettings::tlsProtocols, 0, 0},
        {{"-TLS", "1.2", "1.3"}, &RunSettings::tlsProtocols, 0, 11},
        {{"-TLS", "1.2", "1.3"}, &RunSettings::tlsVersionGiven, 0, 11},
        {{"-TLS", "all"}, &RunSettings::tlsVersionGiven, 1, 0},
        {{"-TLS"}, &RunSettings::tlsVersionGiven, 0, 19},
        // Flags, with the value rule of each kind.
        {{"-SSL", "extra"}, &RunSettings::ssl, 1, 11},
        {{"-HOME", "extra", "words"}, &RunSettings::openHomePage, 1, 0},
        {{"-HOMEPAGE"}, &RunSettings::openHomePage, 1, 0},
        {{"-??", "x"}, &RunSettings::openOnlineHelp, 1, 0},
        {{"-OH"}, &RunSettings::openOnlineHelp, 1, 0},
        {{"stray", "-DEBUG"}, &RunSettings::debug, 1, 11},
        {{"-DX"}, &RunSettings::debug, 1, 0},
        {{"-DEBUGX"}, &RunSettings::debugTrace, 1, 0},
        {{"-Q", "stray"}, &RunSettings::quiet, 1, 11},
        {{"-quiet", "-TO"}, &RunSettings::WarningLevel, 19, 19},
        {{"-DIAL"}, &RunSettings::dialUp, 1, 0},
        {{"-MIME"}, &RunSettings::mime, 1, 0},
        {{"-HTML"}, &RunSettings::html, 1, 0},
        {{"-POPUP"}, &RunSettings::resultBox, 1, 0},
        {{"-RC"}, &RunSettings::confirmReading, 1, 0},
        {{"-TESTHTML"}, &RunSettings::testHtml, 1, 0},
        {{"-DOUPDATE"}, &RunSettings::forceUpdateCheck, 1, 0},
        {{"-DONTUPDATE"}, &RunSettings::suppressUpdateCheck, 1, 0},
        {{"-STARTTLS"}, &RunSettings::startTls, 1, 0},
        {{"-OLDSTYLE"}, &RunSettings::oldStyle, 1, 0},
        {{"-NOXMAILER"}, &RunSettings::noXMailer, 1, 0},
        {{"-TOEACH"}, &RunSettings::split, 1, 0},
        {{"-IAE"}, &RunSettings::ignoreAttachErrors, 1, 0},
        {{"-NOID"}, &RunSettings::noMessageId, 1, 0},
        {{"-ITE"}, &RunSettings::ignoreTlsErrors, 1, 0},
        {{"-SMILEY"}, &RunSettings::emoji, 1, 0},
        {{"-CHARSET", "x"}, &RunSettings::charsetGiven, 1, 0},
        {{}, &RunSettings::dsnNotify, 0, 0},
        {{"-NOTIFY", "NEVER"}, &RunSettings::dsnNotify, kNotifyNever, 0},
        {{"-NOTIFY", "failure"}, &RunSettings::dsnNotify, kNotifyFailure, 0},
        {{"-NOTIFY", "Delay,SUCCESS"}, &RunSettings::dsnNotify, kNotifySuccess | kNotifyDelay, 0},
        // "SUCCESS, FAILURE" typed with a space is two words joined by one.
        {{"-NOTIFY", "SUCCESS,", "FAILURE"}, &RunSettings::dsnNotify, kNotifySuccess | kNotifyFailure, 0},
        {{"-NOTIFY", "success,failure,delay"}, &RunSettings::dsnNotify,
         kNotifySuccess | kNotifyFailure | kNotifyDelay, 0},
        {{"-NOTIFY", "NEVER", "-NOTIFY", "DELAY"}, &RunSettings::dsnNotify, kNotifyDelay, 0},
        {{"-NOTIFY"}, &RunSettings::dsnNotify, 0, 19},
        {{}, &RunSettings::dsnRet, 0, 0},
        {{"-RET", "hdrs"}, &RunSettings::dsnRet, kRetHeaders, 0},
        {{"-RET", "FULL"}, &RunSettings::dsnRet, kRetFull, 0},
        {{"-RET"}, &RunSettings::dsnRet, 0, 19},
    };
    for (const Case& c : cases) {
        std::string out = CaptureOutput([&] { EXPECT_EQ(ParseWords(c.words), 0) << Join(c.words); });
        EXPECT_EQ(gSettings.*c.field, c.expected) << Join(c.words);
        EXPECT_EQ(gSettings.WarningLevel, c.warning) << Join(c.words) << "\n" << out;
        EXPECT_EQ(gSettings.ErrorLevel, 0) << Join(c.words);
    }
}

TEST(CmdlineParser, OptionWordsMatchWholeIgnoringCase) {
    struct Case {
        Words words;
        size_t recipients;
        int warning;
    } cases[] = {
        {{"-tO", "x"}, 1, 0},
        {{"-to", "x", "-To", "y"}, 2, 0},
        {{"-T", "x"}, 0, 11},
        {{"--TO", "x"}, 0, 11},
        {{"/TO", "x"}, 0, 11},
        {{"-TO:x"}, 0, 11},
        {{"-TO=x"}, 0, 11},
    };
    for (const Case& c : cases) {
        CaptureOutput([&] { ParseWords(c.words); });
        EXPECT_EQ(gSettings.recipients.size(), c.recipients) << Join(c.words);
        EXPECT_EQ(gSettings.WarningLevel, c.warning) << Join(c.words);
    }
}

TEST(CmdlineParser, RecipientEntriesKeepValueAndKind) {
    CaptureOutput([] { ParseWords({"-TO", "a", "b", "-CC", "c;d", "-TO"}); });
    ASSERT_EQ(gSettings.recipients.size(), 3u);
    EXPECT_EQ(gSettings.recipients[0].text, "a b");
    EXPECT_EQ(gSettings.recipients[0].kind, 0);
    EXPECT_EQ(gSettings.recipients[1].text, "c;d");
    EXPECT_EQ(gSettings.recipients[1].kind, 1);
    EXPECT_EQ(gSettings.recipients[2].text, "");
    EXPECT_EQ(gSettings.WarningLevel, 19);
}

TEST(CmdlineParser, CustomHeadersAndNamesAccumulate) {
    CaptureOutput([] { ParseWords({"-HEADER", "X-A: 1", "-TONAME", "Ann", "-HEADER", "X-B: 2", "-TONAME", "Bob"}); });
    EXPECT_EQ(gSettings.customHeaders, (Words{"X-A: 1", "X-B: 2"}));
    EXPECT_EQ(gSettings.recipientNames, (Words{"Ann", "Bob"}));
}

TEST(CmdlineParser, WarningLines) {
    struct Case {
        Words words;
        std::string expected;
    } cases[] = {
        {{"stray", "-TO", "x"}, "Warning: Unknown parameter: stray\n"},
        {{"-to"}, "Warning: Missing parameter after -TO command\n"},
        {{"-ssl", "a", "b"}, "Warning: Unknown parameter: a b\n"},
        {{"-SSL", std::string(150, 'x')}, "Warning: Unknown parameter: " + std::string(100, 'x') + "\n"},
        // The cut never splits a UTF-8 character; other 8-bit text is cut at 100 bytes.
        {{"-SSL", std::string(99, 'x') + "\xC3\xA9yy"}, "Warning: Unknown parameter: " + std::string(99, 'x') + "\n"},
        {{"-SSL", std::string(98, 'x') + "\xE2\x82\xACy"}, "Warning: Unknown parameter: " + std::string(98, 'x') + "\n"},
        {{"-SSL", std::string(97, 'x') + "\xF0\x9F\x98\x80"}, "Warning: Unknown parameter: " + std::string(97, 'x') + "\n"},
        {{"-SSL", std::string(98, 'x') + "\xC3\xA9yy"}, "Warning: Unknown parameter: " + std::string(98, 'x') + "\xC3\xA9\n"},
        {{"-SSL", std::string(99, 'x') + "\xE9yy"}, "Warning: Unknown parameter: " + std::string(99, 'x') + "\xE9\n"},
        // Words before the first option are reported whole, not cut.
        {{std::string(150, 'y')}, "Warning: Unknown parameter: " + std::string(150, 'y') + "\n"},
        {{"-AUTH", "magic"}, "Warning: Unknown parameter: magic\n"},
        {{"-Q", "stray", "-TO"}, ""},
    };
    for (const Case& c : cases) {
        std::string out = CaptureOutput([&] { ParseWords(c.words); });
        EXPECT_EQ(out, c.expected) << Join(c.words);
    }
}

// A DSN value the server would refuse, or that could carry more than one parameter,
// ends the run before anything else is taken.
TEST(CmdlineParser, InvalidDsnValueStopsTheWalk) {
    const std::string notifyWords =
        "Error: -NOTIFY takes NEVER or a list of SUCCESS, FAILURE and DELAY separated by ',', not: ";
    const std::string envidChars =
        "Error: -ENVID may hold only printable US-ASCII characters and no spaces: ";
    const std::string never = "Error: -NOTIFY NEVER cannot be combined with SUCCESS, FAILURE or DELAY\n";
    struct Case {
        Words words;
        std::string expected;
    } cases[] = {
        {{"-NOTIFY", "SUCCESS,BOUNCE"}, notifyWords + "BOUNCE\n"},
        {{"-NOTIFY", "SUCCESS", "DELAY"}, notifyWords + "SUCCESS DELAY\n"},
        {{"-NOTIFY", "SUCCESS,,DELAY"}, notifyWords + "SUCCESS,,DELAY\n"},
        {{"-NOTIFY", "DELAY,"}, notifyWords + "DELAY,\n"},
        {{"-NOTIFY", "success,SUCCESS"}, "Error: -NOTIFY names SUCCESS twice\n"},
        {{"-NOTIFY", "NEVER,DELAY"}, never},
        {{"-NOTIFY", "DELAY,never"}, never},
        {{"-RET", "HEADERS"}, "Error: -RET takes FULL or HDRS, not: HEADERS\n"},
        {{"-RET", "FULL", "HDRS"}, "Error: -RET takes FULL or HDRS, not: FULL HDRS\n"},
        {{"-ENVID", "two", "words"}, envidChars + "two words\n"},
        {{"-ENVID", "caf\xC3\xA9"}, envidChars + "caf\xC3\xA9\n"},
        // A control byte is refused and shown, never written to the terminal as it is.
        {{"-ENVID", "id\x1B[2J"}, envidChars + "id\\x1B[2J\n"},
        {{"-ENVID", "id\tx"}, envidChars + "id\tx\n"},
        {{"-ENVID", std::string(101, 'x')},
         "Error: -ENVID is longer than 100 characters: " + std::string(100, 'x') + "...\n"},
    };
    for (const Case& c : cases) {
        Words words = c.words;
        words.insert(words.end(), {"-SUBJECT", "after"});
        int rc = 0;
        const std::string out = CaptureOutput([&] { rc = ParseWords(words); });
        EXPECT_EQ(rc, kExitBadDsnValue) << Join(words);
        EXPECT_EQ(gSettings.ErrorLevel, kExitBadDsnValue) << Join(words);
        EXPECT_EQ(out, c.expected) << Join(words);
        EXPECT_EQ(gSettings.subject, "") << "options after the bad value ran: " << Join(words);
    }
}

TEST(CmdlineParser, InvalidPortStopsTheWalk) {
    const Words bad[] = {
        {"-PORT", "-5", "-SUBJECT", "after"},
        {"-PORT", "65536", "-SUBJECT", "after"},
        {"-PORT", "99999999999", "-SUBJECT", "after"},
        {"-SUBJECT", "after", "-PORT", "70000"},
    };
    for (const Words& words : bad) {
        int rc = 0;
        std::string out = CaptureOutput([&] { rc = ParseWords(words); });
        EXPECT_EQ(rc, 9) << Join(words);
        EXPECT_EQ(gSettings.ErrorLevel, 9);
        EXPECT_EQ(out, "Invalid port number. Valid ports: 0-65535.\n") << Join(words);
        if (words[0] == "-PORT") {
            EXPECT_EQ(gSettings.subject, "") << "options after the bad port ran";
        }
    }
}

}  // namespace
