#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/help.h"
#include "base/text_util.h"
#include "cmdline/option_table.h"
#include "support/cmdline_test_util.h"

namespace {

using Names = std::set<std::string>;

// A name that two rows share would be shadowed by the earlier one.
TEST(OptionTable, EveryNameResolvesToItsOwnRow) {
    InitOptionNames();
    for (const OptionRow& row : OptionRows()) {
        ASSERT_FALSE(row.names.empty());
        for (const char* name : row.names) {
            for (const std::string& word : {std::string(name), ToLowerAscii(name)}) {
                const int index = FindOption(word);
                ASSERT_GE(index, 0) << word;
                EXPECT_EQ(&OptionRowAt(index), &row) << word;
                EXPECT_EQ(optionNames[static_cast<size_t>(index)], name) << word;
            }
        }
        // A row the walker must apply needs a way to store its value.
        EXPECT_EQ(row.store == nullptr, row.kind == OptionKind::Marker) << row.names[0];
    }
}

Names HelpScreenNames() {
    ResetSettingsForTest();
    std::istringstream in(CaptureOutput([] { ShowHelp(); }));
    Names names;
    std::string line;
    while (std::getline(in, line) && line != "REQUIRED PARAMETERS")
        if (!line.empty() && line[0] == '-' && line.rfind("--", 0) != 0)
            names.insert(line.substr(0, line.find(' ')));
    return names;
}

TEST(OptionTable, HelpScreenShowsEveryNameButTheHiddenOnes) {
    const Names hidden = {"-REPLAYTO", "-REPLAYTONAME", "-OLDSTYLE"};
    // Answered by the run driver before the walk, as the first argument only.
    const Names helpRequest = {"-HELP", "-H", "-?", "-VERSION", "-V"};
    Names expected = helpRequest;
    for (const OptionRow& row : OptionRows())
        for (const char* name : row.names)
            if (!hidden.count(name)) expected.insert(name);

    const Names shown = HelpScreenNames();
    EXPECT_EQ(shown, expected);
    // A misspelt name on the help screen would send users to a word the walker ignores.
    InitOptionNames();
    for (const std::string& name : shown) {
        if (!helpRequest.count(name)) {
            EXPECT_GE(FindOption(name), 0) << name;
        }
    }
}

TEST(OptionTable, FileMarkersAreTheOnlyWordsThatKeepTheCurrentOption) {
    InitOptionNames();
    Names markers;
    for (int i = 0; i < optionCount; ++i)
        if (IsFileMarkerIndex(i)) markers.insert(optionNames[static_cast<size_t>(i)]);
    EXPECT_EQ(markers, (Names{"-UF", "-USEFILE"}));
    EXPECT_FALSE(IsFileMarkerIndex(-1));
}

// A second SetDefaults, as a reused record would get, puts back the option defaults and
// leaves the fields that the run driver owns or that the defaults do not name.
TEST(Settings, SetDefaultsRestoresOptionFieldsOnly) {
    CaptureOutput([] {
        ParseWords({"-SERVER", "mx", "-PORT", "25", "-AUTH", "LOGIN", "-USER", "u", "-PASS", "p",
                    "-DIAL", "-IP", "10.0.0.1", "-FROMNAME", "F", "-FROM", "f@x", "-REPLYTO", "r@x",
                    "-REPLYTONAME", "R", "-BCC", "b@x", "-SUBJECT", "s", "-BODY", "b", "-ATTACH",
                    "a", "-CHARSET", "latin1", "-MIME", "-HTML", "-HTMLFILE", "h", "-PRIORITY",
                    "HIGH", "-PRECEDENCE", "bulk", "-ORG", "o", "-COMMENT", "c", "-TIMEOUT", "5",
                    "-RC", "-TESTHTML", "-HEADER", "X-A: 1", "-WAITAFTER", "1", "-WAITBEFORE", "2",
                    "-SSL", "-STARTTLS", "-OLDSTYLE", "-SAVEEML", "s.eml", "-OPENEML", "o.eml",
                    "-NOXMAILER", "-SPLIT", "-ID", "<i@x>", "-TO", "t@x", "-HELO", "helo",
                    "-IAE", "-LOG", "l.log", "-ITE", "-NOID", "-EMOJI", "-TLS", "1.2",
                    "-NOTIFY", "SUCCESS", "-RET", "HDRS", "-ENVID", "e1"});
    });
    RunSettings& s = gSettings;
    s.toList = "t@x";
    s.ccList = "c@x";
    SetDefaults();

    struct TextCase {
        std::string RunSettings::*field;
        std::string expected;
    } texts[] = {
        {&RunSettings::server, "127.0.0.1"}, {&RunSettings::charset, "UTF-8"},
        {&RunSettings::userName, ""},        {&RunSettings::password, ""},
        {&RunSettings::bindAddress, ""},     {&RunSettings::fromName, ""},
        {&RunSettings::fromAddress, ""},     {&RunSettings::replyToName, ""},
        {&RunSettings::replyToAddress, ""},  {&RunSettings::toList, ""},
        {&RunSettings::ccList, ""},          {&RunSettings::bccList, ""},
        {&RunSettings::subject, ""},         {&RunSettings::body, ""},
        {&RunSettings::attachments, ""},     {&RunSettings::htmlFile, ""},
        {&RunSettings::precedence, ""},      {&RunSettings::organization, ""},
        {&RunSettings::comment, ""},         {&RunSettings::saveEmlFile, ""},
        {&RunSettings::openEmlFile, ""},     {&RunSettings::messageId, ""},
        {&RunSettings::dsnEnvid, ""},
        // Not option defaults: kept.
        {&RunSettings::heloName, "helo"},    {&RunSettings::logFile, "l.log"},
    };
    for (const TextCase& c : texts) EXPECT_EQ(s.*c.field, c.expected) << c.expected;

    struct IntCase {
        int RunSettings::*field;
        int expected;
        const char* what;
    } ints[] = {
        {&RunSettings::port, 587, "port"},
        {&RunSettings::portDefaulted, 1, "portDefaulted"},
        {&RunSettings::authMethod, AUTH_NONE, "authMethod"},
        {&RunSettings::priority, 3, "priority"},
        {&RunSettings::timeoutMs, 60000, "timeoutMs"},
        {&RunSettings::dialUp, 0, "dialUp"},
        {&RunSettings::mime, 0, "mime"},
        {&RunSettings::html, 0, "html"},
        {&RunSettings::confirmReading, 0, "confirmReading"},
        {&RunSettings::testHtml, 0, "testHtml"},
        {&RunSettings::waitAfterMs, 0, "waitAfterMs"},
        {&RunSettings::waitBeforeMs, 0, "waitBeforeMs"},
        {&RunSettings::ssl, 0, "ssl"},
        {&RunSettings::startTls, 0, "startTls"},
        {&RunSettings::oldStyle, 0, "oldStyle"},
        {&RunSettings::noXMailer, 0, "noXMailer"},
        {&RunSettings::split, 0, "split"},
        {&RunSettings::dsnNotify, 0, "dsnNotify"},
        {&RunSettings::dsnRet, 0, "dsnRet"},
        // Not option defaults: kept.
        {&RunSettings::ignoreAttachErrors, 1, "ignoreAttachErrors"},
        {&RunSettings::ignoreTlsErrors, 1, "ignoreTlsErrors"},
        {&RunSettings::noMessageId, 1, "noMessageId"},
        {&RunSettings::emoji, 1, "emoji"},
        {&RunSettings::charsetGiven, 1, "charsetGiven"},
        {&RunSettings::tlsVersionGiven, 1, "tlsVersionGiven"},
        {&RunSettings::tlsProtocols, SP_PROT_TLS1_2_CLIENT, "tlsProtocols"},
    };
    for (const IntCase& c : ints) EXPECT_EQ(s.*c.field, c.expected) << c.what;

    EXPECT_TRUE(s.customHeaders.empty());
    EXPECT_EQ(s.recipients.size(), 1u);
}

}  // namespace
