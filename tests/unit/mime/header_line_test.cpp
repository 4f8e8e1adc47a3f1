#include "mime/header_line.h"

#include <gtest/gtest.h>

namespace {

std::string Words(size_t count, size_t length) {
    std::string out = "X-Long:";
    for (size_t i = 0; i < count; ++i) out += " " + std::string(length, 'w');
    return out;
}

TEST(HeaderLine, FoldsAtWhiteSpaceOrRefuses) {
    struct Case {
        const char* what;
        std::string line;
        HeaderLineCheck result;
    } cases[] = {
        {"short", "X-Test: value", HeaderLineCheck::Ok},
        {"tab inside", "X-Test:\tvalue", HeaderLineCheck::Ok},
        {"exactly 998", "X-A: " + std::string(993, 'a'), HeaderLineCheck::Ok},
        {"long with words", Words(300, 9), HeaderLineCheck::Ok},
        {"long with tabs", "X-T:\t" + std::string(900, 'a') + "\t" + std::string(900, 'b'), HeaderLineCheck::Ok},
        {"999 without blank", "X-A:" + std::string(995, 'a'), HeaderLineCheck::TooLong},
        {"folds after the colon", "X-A: " + std::string(994, 'a'), HeaderLineCheck::Ok},
        {"blank too late", "X-A: " + std::string(1200, 'a') + " b", HeaderLineCheck::TooLong},
        {"lf adds a line", "X-A: a\nBcc: b@example.org", HeaderLineCheck::ControlByte},
        {"cr", "X-A: a\rb", HeaderLineCheck::ControlByte},
        {"nul", std::string("X-A: a\0b", 8), HeaderLineCheck::ControlByte},
    };
    for (const Case& c : cases) {
        std::string folded;
        ASSERT_EQ(FoldHeaderLine(c.line, folded), c.result) << c.what;
        if (c.result != HeaderLineCheck::Ok) continue;
        // Unfolding gives the line back; every line fits and continues with a blank.
        std::string unfolded;
        size_t start = 0;
        for (;;) {
            size_t end = folded.find("\r\n", start);
            std::string piece = folded.substr(start, end == std::string::npos ? end : end - start);
            EXPECT_LE(piece.size(), 998u) << c.what;
            if (start > 0) {
                EXPECT_TRUE(piece[0] == ' ' || piece[0] == '\t') << c.what;
            }
            unfolded += piece;
            if (end == std::string::npos) break;
            start = end + 2;
        }
        EXPECT_EQ(unfolded, c.line) << c.what;
        if (c.line.size() <= 998) {
            EXPECT_EQ(folded, c.line) << c.what;
        }
    }
}

TEST(HeaderLine, CharsetNamesAreTokens) {
    struct Case {
        std::string charset;
        bool ok;
    } cases[] = {
        {"UTF-8", true},
        {"iso-8859-1", true},
        {"Shift_JIS", true},
        {"x-mac.roman+1", true},
        {"", false},
        {"utf 8", false},
        {"utf-8\"; boundary=\"x", false},
        {"utf-8\r\nBcc: a@b", false},
        {"utf-8?q?x", false},
        {"a'b", false},
        {"a*b", false},
        {"a%b", false},
        {"\xC3\xA4", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsCharsetName(c.charset), c.ok) << c.charset;
}

}  // namespace
