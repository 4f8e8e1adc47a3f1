#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/charset_cut.h"

namespace {

bool Split(const std::string& text, const std::string& charset, size_t maxBytes,
           std::vector<std::string>& pieces) {
    return SplitStatefulText(
        text, charset, [&](const std::string& piece, size_t) { return piece.size() <= maxBytes; },
        pieces);
}

// Text the converter cannot read faithfully is refused, so that the caller cuts bytes
// instead of sending text re-encoded with replacement characters.
TEST(StatefulSplit, RefusesTextTheConverterCannotReadBack) {
    struct Case {
        const char* charset;
        std::string text;
    } cases[] = {
        {"UTF-7", "a\x80" "b"},                 // eight-bit byte in a seven-bit charset
        {"ISO-2022-JP", "abc \xA4\xA2 def"},    // likewise
        {"ISO-2022-XX", "abc"},                 // a charset the converter does not know
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces{"stale"};
        EXPECT_FALSE(Split(c.text, c.charset, 1000, pieces)) << c.charset;
    }
}

TEST(StatefulSplit, CutsBetweenCharactersAndEndsEachPieceInTheInitialState) {
    // "Hi " and three CJK characters in UTF-7.
    const std::string text = "Hi +ZeVnLIqe-";
    std::vector<std::string> pieces;
    ASSERT_TRUE(Split(text, "UTF-7", 1000, pieces));
    EXPECT_EQ(pieces, std::vector<std::string>{text});

    ASSERT_TRUE(Split(text, "UTF-7", 8, pieces));
    EXPECT_EQ(pieces, (std::vector<std::string>{"Hi +ZeU-", "+ZyyKng-"}));
}

}  // namespace
