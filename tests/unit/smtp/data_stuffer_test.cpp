#include "smtp/data_stuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/stuffer_util.h"

namespace {

using Mode = CDataStuffer::Mode;

struct Case {
    const char* name;
    std::string in;
    std::string out;    // for DATA
    std::string lines;  // for BDAT: the line ends alone
};

const Case kCases[] = {
    {"crlf text goes out as it is", "a\r\nb\r\n", "a\r\nb\r\n.\r\n", "a\r\nb\r\n"},
    {"no final line end gets one", "a\r\nb", "a\r\nb\r\n.\r\n", "a\r\nb\r\n"},
    {"leading dot", ".a", "..a\r\n.\r\n", ".a\r\n"},
    {"dot after crlf", "a\r\n.\r\n", "a\r\n..\r\n.\r\n", "a\r\n.\r\n"},
    {"bare lf is a line end", "a\n.\nMAIL FROM:<x>\n", "a\r\n..\r\nMAIL FROM:<x>\r\n.\r\n",
     "a\r\n.\r\nMAIL FROM:<x>\r\n"},
    {"bare cr is a line end", "a\r.\rb", "a\r\n..\r\nb\r\n.\r\n", "a\r\n.\r\nb\r\n"},
    {"cr cr lf is two line ends", "a\r\r\n.", "a\r\n\r\n..\r\n.\r\n", "a\r\n\r\n.\r\n"},
    {"lf cr is two line ends", "a\n\r.", "a\r\n\r\n..\r\n.\r\n", "a\r\n\r\n.\r\n"},
    {"only a cr", "\r", "\r\n.\r\n", "\r\n"},
    {"dots inside a line stay", "a.b\r\n x.\r\n", "a.b\r\n x.\r\n.\r\n", "a.b\r\n x.\r\n"},
    {"two dots at a line start get a third", "..\n", "...\r\n.\r\n", "..\r\n"},
    {"nul and 8-bit bytes pass", std::string("\0\xff\r\n", 4), std::string("\0\xff\r\n.\r\n", 7),
     std::string("\0\xff\r\n", 4)},
    {"empty", "", ".\r\n", ""},
};

TEST(DataStuffer, WholeTextTable) {
    for (const Case& c : kCases) {
        EXPECT_EQ(StuffWhole(c.in), c.out) << c.name;
        EXPECT_EQ(StuffWhole(c.in, Mode::LineEndsOnly), c.lines) << c.name;
    }
}

TEST(DataStuffer, EverySplitGivesTheWholeTextResult) {
    for (const Mode mode : {Mode::DotStuffed, Mode::LineEndsOnly}) {
        for (const Case& c : kCases) {
            const std::string whole = StuffWhole(c.in, mode);
            for (size_t i = 0; i <= c.in.size(); ++i) {
                EXPECT_EQ(StuffSplit(c.in, {i}, mode), whole) << c.name << " at " << i;
                for (size_t j = i; j <= c.in.size(); ++j)
                    EXPECT_EQ(StuffSplit(c.in, {i, j}, mode), whole) << c.name << " at " << i << "," << j;
            }
        }
    }
}

TEST(DataStuffer, RandomTextsByteByByte) {
    std::mt19937 rng(7);
    const char alphabet[] = {'\r', '\n', '.', 'a'};
    for (int round = 0; round < 300; ++round) {
        std::string t(rng() % 40, 'a');
        for (char& ch : t) ch = alphabet[rng() % 4];
        std::vector<size_t> cuts;
        for (size_t i = 1; i < t.size(); ++i) cuts.push_back(i);
        const std::string out = StuffWhole(t);
        EXPECT_EQ(StuffSplit(t, cuts), out) << round;
        // Only CR LF pairs, and no line that is a lone "." before the end.
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\r') {
                ASSERT_EQ(out[i + 1], '\n') << round;
            }
            if (out[i] == '\n') {
                ASSERT_EQ(out[i - 1], '\r') << round;
            }
        }
        if (t.empty()) {
            EXPECT_EQ(out, ".\r\n");
        } else {
            EXPECT_EQ(out.find("\r\n.\r\n"), out.size() - 5) << round;
            EXPECT_NE(out.substr(0, 3), ".\r\n") << round;
        }
    }
}

}  // namespace
