#include <gtest/gtest.h>

#include "app/text_util.h"

TEST(TextUtil, LeadingNumberFollowsTheValueRules) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"25", 25},   {"  +7x", 7},          {"-5", -5},       {"abc", 0},
                 {"", 0},      {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.expected) << c.text;
}
