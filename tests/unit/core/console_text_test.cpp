// How outside text reaches the console: whatever is written, no escape sequence gets
// through (the rule itself, ShowControls, is tested with base/text_util).
#include <gtest/gtest.h>

#include <string>

#include "core/console.h"
#include "core/settings.h"
#include "support/settings_reset.h"

namespace {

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
