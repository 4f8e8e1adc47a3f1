#include "mime/header_block.h"

#include <gtest/gtest.h>

// Rows name only the fields that differ from the plain case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Strings = std::vector<std::string>;

TEST(HeaderBlock, WhereTheBlockEnds) {
    const struct {
        std::string text;
        bool complete;
        bool decided;
        size_t begin, end, body;
    } cases[] = {
        {"A: 1\r\nB: 2\r\n\r\nbody\r\n", true, true, 0, 12, 14},
        // Continuation lines belong to their field.
        {"A: 1\r\n 2\r\n\tx\r\n\r\n", false, true, 0, 14, 16},
        // The first line that is neither a field nor a continuation starts the body.
        {"A: 1\r\nno field here\r\n", false, true, 0, 6, 6},
        {"body only\r\n", false, true, 0, 0, 0},
        {" indented first\r\n", false, true, 0, 0, 0},
        {"\r\nbody\r\n", false, true, 0, 0, 2},
        // The obsolete form of a field: blanks before the colon.
        {"Subject : x\r\n\r\n", false, true, 0, 13, 15},
        // An mbox postmark is dropped; a From field is not one.
        {"From me@x Mon Jan  1 00:00:00 2024\r\nA: 1\r\n\r\n", false, true, 36, 42, 44},
        {"From: me@x\r\n\r\n", false, true, 0, 12, 14},
        // Until a line is whole, or the input ends, the block may go on.
        {"A: 1\r\nB: 2", false, false, 0, 0, 0},
        {"A: 1\r\n", false, false, 0, 0, 0},
        {"A: 1\r\n", true, true, 0, 6, 6},
        {"", true, true, 0, 0, 0},
        {"", false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto split = SplitHeaderBlock(c.text, c.complete);
        ASSERT_EQ(split.has_value(), c.decided) << c.text;
        if (!split) continue;
        EXPECT_EQ(split->begin, c.begin) << c.text;
        EXPECT_EQ(split->end, c.end) << c.text;
        EXPECT_EQ(split->body, c.body) << c.text;
        // Read as it grows, a byte at a time, the text ends its block at the same place.
        CHeaderBlockScan scan;
        std::optional<HeaderBlockSplit> grown;
        for (size_t n = 0; n < c.text.size() && !grown; ++n) grown = scan.Next(c.text.substr(0, n), false);
        if (!grown) grown = scan.Next(c.text, c.complete);
        ASSERT_TRUE(grown.has_value()) << c.text;
        EXPECT_EQ(grown->begin, c.begin) << c.text;
        EXPECT_EQ(grown->end, c.end) << c.text;
        EXPECT_EQ(grown->body, c.body) << c.text;
    }
}

TEST(HeaderBlock, FieldsNamesAndValues) {
    const Strings fields = HeaderFields("To: a@x,\r\n b@x\r\nSubject : hi\r\nX-Empty:\r\n");
    ASSERT_EQ(fields, (Strings{"To: a@x,\r\n b@x", "Subject : hi", "X-Empty:"}));
    EXPECT_EQ(FieldName(fields[0]), "To");
    EXPECT_EQ(FieldValue(fields[0]), " a@x, b@x");
    EXPECT_EQ(FieldName(fields[1]), "Subject");
    EXPECT_EQ(FieldValue(fields[1]), " hi");
    EXPECT_EQ(FieldValue(fields[2]), "");
}

TEST(HeaderBlock, AddressLists) {
    const struct {
        std::string value;
        Strings addresses;
        Strings unreadable;
    } cases[] = {
        {"a@example.com", {"a@example.com"}},
        {"a@x, b@y ,c@z", {"a@x", "b@y", "c@z"}},
        {"Ann Example <ann@x>", {"ann@x"}},
        {"\"Example, Ann\" <ann@x>, bob@y", {"ann@x", "bob@y"}},
        {"\"a <b@c>, d\" <real@x>", {"real@x"}},
        {"ann@x (Ann, the boss), (just a comment) bob@y", {"ann@x", "bob@y"}},
        {"(nested (comment, here)) ann@x", {"ann@x"}},
        {"Ann (ok) <ann@x> (trailing)", {"ann@x"}},
        // Groups: their name is no address, an empty one names nobody.
        {"undisclosed-recipients:;", {}},
        {"Team: ann@x, Bob <bob@y>;, carl@z", {"ann@x", "bob@y", "carl@z"}},
        {"Empty group: ; ann@x", {"ann@x"}},
        // Encoded words are display text.
        {"=?UTF-8?B?SsO2cmc=?= <joerg@x>, =?ISO-8859-1?Q?J=F6rg?= <j2@x>", {"joerg@x", "j2@x"}},
        // Quoted local parts, domain literals, the obsolete forms.
        {"\"john doe\"@x", {"\"john doe\"@x"}},
        {"a@[192.0.2.1]", {"a@[192.0.2.1]"}},
        {"<@relay.example:ann@x>", {"ann@x"}},
        {"john . doe @ example . com", {"john.doe@example.com"}},
        // A bare local part is an address of the host's own domain.
        {"root", {"root"}},
        // Empty entries and the null address name nobody.
        {" , ,a@x,,", {"a@x"}},
        {"<>", {}},
        {"", {}},
        // No address can be read: a name alone, a broken address.
        {"Joe Smith", {}, {"Joe Smith"}},
        {"a@x, Joe Smith, b@y", {"a@x", "b@y"}, {"Joe Smith"}},
        {"a@@x", {}, {"a@@x"}},
        {"Name <a b@x>", {}, {"Name <a b@x>"}},
        {"a@x.", {}, {"a@x."}},
    };
    for (const auto& c : cases) {
        const AddressList list = ReadAddressList(c.value);
        EXPECT_EQ(list.addresses, c.addresses) << c.value;
        EXPECT_EQ(list.unreadable, c.unreadable) << c.value;
    }
}

TEST(HeaderBlock, Rewrite) {
    const AddedFields added{"From: Me <me@x>", "Date: Mon, 1 Jan 2024 00:00:00 +0000", "Message-ID: <1@x>"};
    const std::string tail = "From: Me <me@x>\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\nMessage-ID: <1@x>\r\n";
    const struct {
        std::string block;
        std::string sent;
        Strings recipients;
    } cases[] = {
        {"", tail},
        // Bcc never travels, folded lines and all; Resent-Bcc neither. Its addresses
        // count with To's and Cc's, each once.
        {"To: a@x\r\nBcc: b@x,\r\n c@x\r\nCc: a@x, d@x\r\nResent-Bcc: e@x\r\nSubject: s\r\n",
         "To: a@x\r\nCc: a@x, d@x\r\nSubject: s\r\n" + tail, {"a@x", "b@x", "c@x", "d@x"}},
        {"bcc: b@x\r\nBCC : c@x,\r\n\tmore@x\r\n", tail, {"b@x", "c@x", "more@x"}},
        // Fields other than these keep their place and their folding.
        {"Subject: one\r\n two\r\nX-Bcc-Like: kept\r\n", "Subject: one\r\n two\r\nX-Bcc-Like: kept\r\n" + tail},
        // What the message has is not added again, whatever its case.
        {"from: Cron <root@h>\r\nDATE: x\r\nmessage-id: <a@b>\r\n",
         "from: Cron <root@h>\r\nDATE: x\r\nmessage-id: <a@b>\r\n"},
        {"From: root (Cron Daemon)\r\nTo: root\r\n",
         "From: root (Cron Daemon)\r\nTo: root\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\nMessage-ID: <1@x>\r\n", {"root"}},
        // Resent fields are not the message's own.
        {"Resent-From: a@x\r\nResent-To: b@x\r\n", "Resent-From: a@x\r\nResent-To: b@x\r\n" + tail},
    };
    for (const auto& c : cases) {
        const RewrittenHeader r = RewriteHeaderBlock(c.block, added);
        EXPECT_EQ(r.error, "") << c.block;
        EXPECT_EQ(r.block, c.sent) << c.block;
        EXPECT_EQ(r.recipients.addresses, c.recipients) << c.block;
    }
}

TEST(HeaderBlock, LongLinesAreFoldedOrRefused) {
    const AddedFields added{"From: me@x", "Date: d", ""};
    const std::string words = "Subject:" + std::string(600, 'a') + " " + std::string(600, 'b');
    RewrittenHeader r = RewriteHeaderBlock(words + "\r\nDate: d\r\nFrom: me@x\r\n", added);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.block, "Subject:" + std::string(600, 'a') + "\r\n " + std::string(600, 'b') +
                           "\r\nDate: d\r\nFrom: me@x\r\n");
    // Without a blank to fold at, the line cannot travel.
    r = RewriteHeaderBlock("Subject: " + std::string(1000, 'a') + "\r\n", added);
    EXPECT_EQ(r.error.rfind("a header line is longer than 998 characters and cannot be folded: Subject: aaa", 0), 0u)
        << r.error;
    EXPECT_EQ(r.block, "");
    // No added line is missing: -NOID's empty Message-ID adds none.
    r = RewriteHeaderBlock("", added);
    EXPECT_EQ(r.block, "From: me@x\r\nDate: d\r\n");
}

}  // namespace
