#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/charset_converter.h"
#include "mime/charset_cut.h"
#include "mime/text_charset.h"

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

// In UTF-8, a byte that starts no well-formed sequence is a character of its own, so
// bytes that are not UTF-8 are cut anywhere and a cut never runs on past them.
TEST(Utf8Cut, WholeSequencesOrSingleBytes) {
    struct Case {
        std::string text;
        size_t start, cut, expected;
    } cases[] = {
        {"ab\xE2\x82\xAC" "cd", 0, 3, 2},          // back to the start of the euro sign
        {"ab\xE2\x82\xAC" "cd", 0, 5, 5},          // just after it
        {"\xE2\x82\xAC" "x", 0, 1, 3},             // a first character longer than the piece
        {"\xF0\x9F\x99\x82\xF0\x9F\x99\x82", 0, 6, 4},
        {"\xF0\x9F\x99\x82\xF0\x9F\x99\x82", 4, 5, 8},
        {std::string(400, '\x80'), 0, 21, 21},      // continuation bytes alone
        {std::string(400, '\x80'), 100, 121, 121},
        {std::string(10, '\xE2'), 0, 3, 3},         // lead bytes without continuation
        {"\xE2\x82x\xE2\x82x", 0, 4, 4},          // cut-off sequences
        {"\xC0\xAF\xC0\xAF", 0, 1, 1},            // overlong forms
        {"\xED\xA0\x80\xED\xA0\x80", 0, 2, 2},    // surrogates
        {"\xF4\x90\x80\x80" "x", 0, 2, 2},         // above U+10FFFF
        {"\x80\xC3\xA9\x80", 0, 2, 1},             // a valid character after a stray byte
    };
    for (const Case& c : cases)
        for (const char* label : {"UTF-8", "utf8"})
            EXPECT_EQ(CharacterCut(c.text, c.start, c.cut, label), c.expected)
                << label << " cut " << c.cut << " of " << c.text.size() << " bytes";
}

TEST(TextCharset, ValidUtf8) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ASCII\t\r\n", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {"caf\xE9", false},                 // Latin-1
        {"\x93\xFA\x96\x7B", false},       // Shift_JIS
        {"\x80", false},
        {"\xC3", false},                    // cut off
        {"\xC0\x80", false},                // overlong
        {"\xE0\x80\xAF", false},            // overlong
        {"\xED\xA0\x80", false},            // surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << text;
}

// Valid UTF-8 is converted into the label's charset; text that is not UTF-8 is taken as
// already in it; US-ASCII needs no conversion where the charset keeps ASCII.
TEST(TextCharset, ConversionIntoTheLabel) {
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // two kanji in UTF-8
    struct Case {
        std::string text, charset;
        TextInLabel status;
        std::string bytes;
        uint32_t missing;
    } cases[] = {
        {"caf\xC3\xA9", "ISO-8859-1", TextInLabel::Converted, "caf\xE9", 0},
        {"caf\xE9", "ISO-8859-1", TextInLabel::AsIs, "caf\xE9", 0},
        {"abc", "ISO-8859-1", TextInLabel::AsIs, "abc", 0},
        {nihon, "Shift_JIS", TextInLabel::Converted, "\x93\xFA\x96\x7B", 0},
        {nihon + "\r\nx", "shift_jis", TextInLabel::Converted, "\x93\xFA\x96\x7B\r\nx", 0},
        {"\x93\xFA\x96\x7B", "Shift_JIS", TextInLabel::AsIs, "\x93\xFA\x96\x7B", 0},
        {"caf\xC3\xA9", "UTF-8", TextInLabel::AsIs, "caf\xC3\xA9", 0},
        {"\x80\x80", "utf8", TextInLabel::AsIs, "\x80\x80", 0},
        // UTF-7 keeps no ASCII text as it is: "+" opens a shift.
        {"a+b", "UTF-7", TextInLabel::Converted, "a+-b", 0},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "ISO-8859-1", TextInLabel::NotInCharset,
         "caf\xC3\xA9 \xF0\x9F\x98\x80", 0x1F600},
        {"x\xE2\x82\xAC", "US-ASCII", TextInLabel::NotInCharset, "x\xE2\x82\xAC", 0x20AC},
        {"\xC3\xA9", "X-NO-SUCH-CHARSET", TextInLabel::UnknownCharset, "\xC3\xA9", 0},
        {"abc", "X-NO-SUCH-CHARSET", TextInLabel::AsIs, "abc", 0},
    };
    for (const Case& c : cases) {
        const LabelText result = ToLabelCharset(c.text, c.charset);
        EXPECT_EQ(result.status, c.status) << c.charset << ": " << c.text;
        EXPECT_EQ(result.bytes, c.bytes) << c.charset << ": " << c.text;
        EXPECT_EQ(result.missing, c.missing) << c.charset << ": " << c.text;
        EXPECT_EQ(LabelBytes(c.text, c.charset), c.bytes) << c.charset;
    }
    EXPECT_EQ(NotConvertibleReason(ToLabelCharset("\xF0\x9F\x98\x80", "ISO-8859-1")),
              "U+1F600 is not in that charset");
    EXPECT_EQ(NotConvertibleReason(ToLabelCharset("\xC3\xA9", "X-NO-SUCH-CHARSET")),
              "the system has no converter for that charset");
}

// ISO-2022-JP is 7-bit: converted text ends back in ASCII, and every character comes
// back when it is read again.
TEST(TextCharset, StatefulConversionEndsInAscii) {
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC abc \xE3\x81\xAE";
    const LabelText result = ToLabelCharset(text, "ISO-2022-JP");
#ifdef _WIN32
    if (result.status == TextInLabel::UnknownCharset)
        GTEST_SKIP() << "this system has no ISO-2022-JP code page (50220); wine lacks it";
#endif
    ASSERT_EQ(result.status, TextInLabel::Converted);
    EXPECT_EQ(result.bytes, "\x1B$BF|K\\\x1B(B abc \x1B$B$N\x1B(B");
    std::string back;
    ASSERT_TRUE(ConvertToUtf8(result.bytes, "ISO-2022-JP", back));
    EXPECT_EQ(back, text);
    // Text already in ISO-2022-JP is US-ASCII with escapes: it goes out as it is.
    EXPECT_EQ(ToLabelCharset(result.bytes, "ISO-2022-JP").status, TextInLabel::AsIs);
}

TEST(TextCharset, LabelsThatKeepAsciiAndCarryMailText) {
    struct Case {
        const char* charset;
        bool keepsAscii, carriesText;
    } cases[] = {
        {"UTF-8", true, true},          {"ISO-8859-1", true, true},
        {"windows-1252", true, true},   {"Shift_JIS", true, true},
        {"ISO-2022-JP", true, true},    {"EUC-KR", true, true},
        {"UTF-7", false, true},         {"UTF-16", false, false},
        {"utf-16le", false, false},     {"UTF-32", false, false},
        {"UCS-2", false, false},        {"X-NO-SUCH-CHARSET", true, true},
#ifndef _WIN32
        {"IBM037", false, false},       // EBCDIC
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepsAscii(c.charset), c.keepsAscii) << c.charset;
        EXPECT_EQ(CarriesMailText(c.charset), c.carriesText) << c.charset;
    }
}

TEST(TextCharset, ConverterNamesTheFirstMissingCharacter) {
    std::string out = "stale";
    size_t badAt = 0;
    EXPECT_EQ(ConvertFromUtf8("ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "ISO-8859-1", out, badAt),
              ConvertOutcome::NotInCharset);
    EXPECT_EQ(badAt, 4u);
    EXPECT_EQ(ConvertFromUtf8("\xF0\x9F\x98\x80x\xC3\xA9", "ISO-8859-1", out, badAt),
              ConvertOutcome::NotInCharset);
    EXPECT_EQ(badAt, 0u);
    EXPECT_EQ(ConvertFromUtf8("x", "X-NO-SUCH-CHARSET", out, badAt), ConvertOutcome::UnknownCharset);
    ASSERT_EQ(ConvertFromUtf8("", "Shift_JIS", out, badAt), ConvertOutcome::Done);
    EXPECT_EQ(out, "");
    std::string back;
    EXPECT_TRUE(ConvertToUtf8("\x93\xFA\x96\x7B", "Shift_JIS", back));
    EXPECT_EQ(back, "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_FALSE(ConvertToUtf8("x", "X-NO-SUCH-CHARSET", back));
}

}  // namespace
