#include <gtest/gtest.h>

#include "cmdline/normalize.h"
#include "support/cmdline_test_util.h"

namespace {

using Words = std::vector<std::string>;

TEST(NormalizeNames, PairsNamesWithPlainEntries) {
    struct Case {
        Words words;
        std::string toList;
        std::string ccList;
    } cases[] = {
        {{"-TO", "alpha", "-TONAME", "Alpha", "Person"}, "\"Alpha Person\" <alpha>", ""},
        {{"-TO", "a@x", "-TO", "b@x", "-TONAME", "Ann"}, "\"Ann\" <a@x>, b@x", ""},
        {{"-TO", "a@x", "-TONAME", "Ann", "-TONAME", "Unused"}, "\"Ann\" <a@x>", ""},
        {{"-TO", "Bob <b@x>", "-TO", "c@x", "-TONAME", "Cid"}, "Bob <b@x>, \"Cid\" <c@x>", ""},
        {{"-TO", "a@x,", "b@x", "-TONAME", "Ann"}, "a@x, b@x", ""},
        {{"-TO", "(x)", "-TO", "y>", "-TONAME", "N"}, "(x), y>", ""},
        {{"-TO", "a@x", "-TONAME", "A <(b)>"}, "\"A [[b]]\" <a@x>", ""},
        {{"-TO", "a@x", "-TONAME", "Say \"hi\""}, "\"Say \\\"hi\\\"\" <a@x>", ""},
        {{"-TO", "a@x", "-TONAME", "CORP\\jsmith"}, "\"CORP\\\\jsmith\" <a@x>", ""},
        {{"-CC", "c@x", "-TO", "t@x", "-TONAME", "First", "-TONAME", "Second"},
         "\"Second\" <t@x>", "\"First\" <c@x>"},
        {{"-CC", "c1", "-CC", "c2"}, "", "c1, c2"},
        {{"-TO"}, "", ""},
        {{"-TO", "-TO", "b", "-TONAME", "N"}, "\"N\" <>, b", ""},
        {{"-TO", "a;b"}, "a;b", ""},
        // Lists take no name, and the name goes to the next single address.
        {{"-TO", "a@x,b@x", "-TO", "c@x", "-TONAME", "Bob"}, "a@x,b@x, \"Bob\" <c@x>", ""},
        {{"-TO", "a@x;b@x", "-TONAME", "Bob"}, "a@x;b@x", ""},
        {{"-TO", "a@x\r\nb@x\r\n", "-TONAME", "Bob"}, "a@x\r\nb@x\r\n", ""},
        // Line ends around a single address, as a value file leaves them, are dropped.
        {{"-TO", "a@x\r\n", "-TONAME", "Bob"}, "\"Bob\" <a@x>", ""},
        {{"-CC", "\na@x\n", "-TONAME", "Bob"}, "", "\"Bob\" <a@x>"},
    };
    for (const Case& c : cases) {
        CaptureOutput([&] { ParseWords(c.words); });
        NormalizeNames();
        EXPECT_EQ(gSettings.toList, c.toList) << Join(c.words);
        EXPECT_EQ(gSettings.ccList, c.ccList) << Join(c.words);
    }
}

TEST(NormalizeNames, QuotesSenderAndReplyToNames) {
    struct Case {
        Words words;
        std::string fromName;
        std::string replyToName;
    } cases[] = {
        {{"-FROMNAME", "Jane", "Doe"}, "\"Jane Doe\"", ""},
        {{"-FROMNAME", "A \"B\" C"}, "\"A \\\"B\\\" C\"", ""},
        {{"-FROMNAME", "Sales (EU)"}, "\"Sales (EU)\"", ""},
        {{"-FROMNAME", "CORP\\jsmith"}, "\"CORP\\\\jsmith\"", ""},
        {{"-REPLYTONAME", "Help", "Desk"}, "", "\"Help Desk\""},
        {{"-FROMNAME"}, "", ""},
    };
    for (const Case& c : cases) {
        CaptureOutput([&] { ParseWords(c.words); });
        NormalizeNames();
        EXPECT_EQ(gSettings.fromName, c.fromName) << Join(c.words);
        EXPECT_EQ(gSettings.replyToName, c.replyToName) << Join(c.words);
    }
}

TEST(NormalizeNames, LeavesEntriesAndOtherAddressesAlone) {
    CaptureOutput([] { ParseWords({"-TO", "a", "-TONAME", "A", "-BCC", "b", "-FROM", "f"}); });
    NormalizeNames();
    ASSERT_EQ(gSettings.recipients.size(), 1u);
    EXPECT_EQ(gSettings.recipients[0].text, "a");
    EXPECT_EQ(gSettings.recipientNames, Words{"A"});
    EXPECT_EQ(gSettings.bccList, "b");
    EXPECT_EQ(gSettings.fromAddress, "f");
}

}  // namespace
