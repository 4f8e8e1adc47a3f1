#include "mime/input_text.h"

#include <gtest/gtest.h>

namespace {

// The text fed whole, and fed split at every point: a block edge never changes it.
std::string Converted(const std::string& in, bool dotEnds, bool* ended = nullptr) {
    CInputText whole(dotEnds);
    std::string expected;
    whole.Feed(in.data(), in.size(), expected);
    whole.Finish(expected);
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        CInputText split(dotEnds);
        std::string out;
        split.Feed(in.data(), cut, out);
        split.Feed(in.data() + cut, in.size() - cut, out);
        split.Finish(out);
        EXPECT_EQ(out, expected) << "cut at " << cut;
        EXPECT_EQ(split.Ended(), whole.Ended()) << "cut at " << cut;
    }
    if (ended) *ended = whole.Ended();
    return expected;
}

TEST(InputText, LineEndsAndTheLoneDot) {
    const struct {
        std::string in;
        bool dotEnds;
        std::string out;
        bool ended;
    } cases[] = {
        {"a\nb\n", true, "a\r\nb\r\n", false},
        {"a\r\nb\r\n", true, "a\r\nb\r\n", false},
        // A bare CR ends a line, as the stuffer reads it: no line can hide behind one.
        {"Subject: x\rBcc: y\n", true, "Subject: x\r\nBcc: y\r\n", false},
        {"a\r\rb", true, "a\r\n\r\nb\r\n", false},
        {"a\n\r\nb", true, "a\r\n\r\nb\r\n", false},
        {"no line end", true, "no line end\r\n", false},
        {"", true, "", false},
        // A lone dot ends the message; the rest is not read.
        {"a\n.\nb\n", true, "a\r\n", true},
        {"a\r\n.\r\nb\r\n", true, "a\r\n", true},
        {"a\n.\rb", true, "a\r\n", true},
        {".\n", true, "", true},
        {"a\n.", true, "a\r\n", true},
        // A dot with more on its line is text.
        {"a\n..\n.b\n. \n", true, "a\r\n..\r\n.b\r\n. \r\n", false},
        {"x.\n", true, "x.\r\n", false},
        // -i: the dot is text as well.
        {"a\n.\nb\n", false, "a\r\n.\r\nb\r\n", false},
        {"a\n.", false, "a\r\n.\r\n", false},
        // Bytes other than line ends pass as they are.
        {std::string("\0\x01\xff\n", 4), true, std::string("\0\x01\xff\r\n", 5), false},
    };
    for (const auto& c : cases) {
        bool ended = false;
        EXPECT_EQ(Converted(c.in, c.dotEnds, &ended), c.out) << c.in;
        EXPECT_EQ(ended, c.ended) << c.in;
    }
}

}  // namespace
