// How outside text reaches the console: control characters in a visible form, and the
// UTF-16 form a Windows console is written in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console.h"
#include "app/settings.h"
#include "app/text_util.h"
#include "support/settings_reset.h"

namespace {

struct ShowCase {
    const char* name;
    std::string in;
    LineEnds ends;
    bool utf8;
    std::string out;
};

TEST(ShowControls, EveryControlButTabAndTheKeptLineEndsIsVisible) {
    const std::vector<ShowCase> cases = {
        {"plain text and TAB", "a\tb c", LineEnds::None, true, "a\tb c"},
        {"title and clear screen", "\x1b]0;owned\x07\x1b[2J", LineEnds::None, true, "\\x1B]0;owned\\x07\\x1B[2J"},
        {"clipboard write", "\x1b]52;c;ZXZpbA==\x1b\\", LineEnds::None, true, "\\x1B]52;c;ZXZpbA==\\x1B\\"},
        {"NUL, backspace and DEL", std::string("a\0b\bc\x7f", 6), LineEnds::None, true, "a\\x00b\\x08c\\x7F"},
        {"one-line text shows its line ends", "a\r\nb\nc\rd", LineEnds::None, true, "a\\x0D\\x0Ab\\x0Ac\\x0Dd"},
        {"a reply keeps CR LF only", "250-a\r\n250 b\nc\rd", LineEnds::CrLf, true, "250-a\n250 b\\x0Ac\\x0Dd"},
        {"our text keeps LF and CR LF", "a\r\nb\nc\rd", LineEnds::Lf, true, "a\nb\nc\\x0Dd"},
        {"UTF-8 text is unchanged", "caf\xC3\xA9 \xC2\xB7 \xE2\x80\x9B \xF0\x9F\x98\x80", LineEnds::None, true,
         "caf\xC3\xA9 \xC2\xB7 \xE2\x80\x9B \xF0\x9F\x98\x80"},
        {"C1 CSI encoded in UTF-8", "x\xC2\x9B" "2J", LineEnds::None, true, "x\\u009B2J"},
        {"a stray C1 byte in UTF-8 text", "x\x9B" "2J", LineEnds::None, true, "x\\x9B2J"},
        {"a cut sequence before a C1 byte", "\xE2\x80\x9B" "x\xE2\x9B", LineEnds::None, true,
         "\xE2\x80\x9Bx\xE2\\x9B"},
        {"overlong form is no sequence", "\xC0\x9B", LineEnds::None, true, "\xC0\\x9B"},
        {"other bytes that are no UTF-8 stay", "\xFF\xE9", LineEnds::None, true, "\xFF\xE9"},
        {"8-bit text: every C1 byte", "\xE2\x80\x9B\xE9", LineEnds::None, false, "\xE2\\x80\\x9B\xE9"},
        {"8-bit text: C2 is a letter", "\xC2\x9B", LineEnds::None, false, "\xC2\\x9B"},
    };
    for (const ShowCase& c : cases) EXPECT_EQ(ShowControls(c.in, c.ends, c.utf8), c.out) << c.name;
}

struct WideCase {
    const char* name;
    std::string in;
    std::u16string out;
};

TEST(Utf8ToUtf16, ConvertsAndReplacesWhatIsNoUtf8) {
    const std::vector<WideCase> cases = {
        {"ASCII", "Subject: hi\n", u"Subject: hi\n"},
        {"two and three bytes", "Gr\xC3\xBC\xC3\x9F\x65 \xC2\xB7 \xE2\x82\xAC", u"Gr\u00FC\u00DFe \u00B7 \u20AC"},
        {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"a Latin-1 byte", "caf\xE9", u"caf\uFFFD"},
        {"a cut sequence", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"empty", "", u""},
    };
    for (const WideCase& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.name;
}

class ConsoleTextTest : public FreshSettingsTest {};

TEST_F(ConsoleTextTest, NothingWrittenCarriesAnEscape) {
    testing::internal::CaptureStdout();
    WriteLine("ours\r\n" + std::string("\x1b[2Jtheirs"));
    PrintNotice("Response: " + ShownReply("250-\x1b]0;t\x07\r\n250 ok\r\n"));
    WriteAlways("name: " + Shown("a\nb.txt") + "\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "ours\n\\x1B[2Jtheirs\n"
              "Response: 250-\\x1B]0;t\\x07\n250 ok\n\n"
              "name: a\\x0Ab.txt\n");
}

}  // namespace
