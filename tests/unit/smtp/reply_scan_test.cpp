#include "smtp/reply_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/auth/login.h"

namespace {

struct ScanCase {
    const char* name;
    std::string text;
    ReplyScan::State state;
    int code;         // Complete and Overrun: of the first reply
    size_t lastLine;  // its final line
    size_t end;       // where it ends
};

TEST(ReplyScan, FindsTheEndOfTheFirstReply) {
    const std::vector<ScanCase> cases = {
        {"single line", "250 ok\r\n", ReplyScan::Complete, 250, 0, 8},
        {"multi-line", "250-a\r\n250-b\r\n250 c\r\n", ReplyScan::Complete, 250, 14, 21},
        {"only the final line's code counts", "220-x\r\n354 y\r\n", ReplyScan::Complete, 354, 7, 14},
        {"final line without text", "250 \r\n", ReplyScan::Complete, 250, 0, 6},
        {"no digits", "abc def\r\n", ReplyScan::Complete, 0, 0, 9},
        {"code-only line continues", "250\r\n", ReplyScan::Incomplete, 0, 0, 0},
        {"code-only line then final line", "250\r\n250 ok\r\n", ReplyScan::Complete, 250, 5, 13},
        {"five bytes", "25 \r\n", ReplyScan::Incomplete, 0, 0, 0},
        {"no line end yet", "250 ok", ReplyScan::Incomplete, 0, 0, 0},
        {"bare LF is not a line end", "250 ok\n", ReplyScan::Incomplete, 0, 0, 0},
        {"continuation only", "250-a\r\n250-b\r\n", ReplyScan::Incomplete, 0, 0, 0},
        {"empty", "", ReplyScan::Incomplete, 0, 0, 0},
        // More after the first reply: alone it is not the reply to one command, but a
        // reader that waits for several replies takes the first and keeps the rest.
        {"second reply in the same read", "554 no\r\n220 hi\r\n", ReplyScan::Overrun, 554, 0, 8},
        {"partial second reply", "250 ok\r\n5", ReplyScan::Overrun, 250, 0, 8},
        {"empty line after the reply", "250 ok\r\n\r\n", ReplyScan::Overrun, 250, 0, 8},
        {"multi-line reply, then another", "250-a\r\n250 b\r\n354 go\r\n", ReplyScan::Overrun, 250, 7, 14},
        {"three replies of a group", "250 ok\r\n251 fwd\r\n354 go\r\n", ReplyScan::Overrun, 250, 0, 8},
        {"a short reply, then a flood", "250 ok\r\n" + std::string(kMaxReplyBytes, '2'), ReplyScan::Overrun, 250,
         0, 8},
        {"endless continuation", "250-" + std::string(kMaxReplyBytes, 'x') + "\r\n", ReplyScan::TooLong, 0, 0, 0},
        {"endless line", std::string(kMaxReplyBytes + 1, '2'), ReplyScan::TooLong, 0, 0, 0},
        {"complete reply of exactly the cap", "250 " + std::string(kMaxReplyBytes - 6, 'x') + "\r\n",
         ReplyScan::Complete, 250, 0, kMaxReplyBytes},
        {"complete reply one byte past the cap", "250 " + std::string(kMaxReplyBytes - 5, 'x') + "\r\n",
         ReplyScan::TooLong, 0, 0, 0},
        {"complete multi-line reply past the cap",
         "250-" + std::string(kMaxReplyBytes - 10, 'x') + "\r\n250 ok\r\n", ReplyScan::TooLong, 0, 0, 0},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyScan scan = ScanReply(c.text);
        EXPECT_EQ(scan.state, c.state);
        if (c.state == ReplyScan::Complete || c.state == ReplyScan::Overrun) {
            EXPECT_EQ(scan.code, c.code);
            EXPECT_EQ(scan.lastLine, c.lastLine);
            EXPECT_EQ(scan.end, c.end);
        }
    }
}

struct PromptCase {
    std::string decoded;
    LoginPrompt which;
    bool accepted;
};

TEST(LoginPrompt, AcceptsTheCommonDialectsOnly) {
    const std::vector<PromptCase> cases = {
        {"Username:", LoginPrompt::UserName, true},
        {"USERNAME:", LoginPrompt::UserName, true},
        {"User Name", LoginPrompt::UserName, true},
        {std::string("User Name\0", 10), LoginPrompt::UserName, true},
        {"user name", LoginPrompt::UserName, true},
        {"Password:", LoginPrompt::Password, true},
        {std::string("Password\0", 9), LoginPrompt::Password, true},
        {"password", LoginPrompt::Password, true},
        {"Password:", LoginPrompt::UserName, false},
        {"Username:", LoginPrompt::Password, false},
        {"Username", LoginPrompt::UserName, false},
        {"User Name:", LoginPrompt::UserName, false},
        {std::string("User\0Name", 9), LoginPrompt::UserName, false},
        {"Login:", LoginPrompt::UserName, false},
        {"", LoginPrompt::Password, false},
    };
    for (const PromptCase& c : cases)
        EXPECT_EQ(IsLoginPrompt(c.decoded, c.which), c.accepted) << c.decoded.c_str();
}

}  // namespace
