#include "smtp/address_check.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressCheck, OneMailboxOnly) {
    struct Case {
        std::string address;
        bool sender;
        bool ok;
    } cases[] = {
        {"a@example.org", false, true},
        {"first.last+tag@sub.example.org", false, true},
        {"local", false, true},
        {"<>", true, true},
        {"<>", false, false},
        {"", false, false},
        {"", true, false},
        {"a@example.org> SIZE=1", true, false},
        {"a@example.org> AUTH=<x@y>", true, false},
        {"b@example.org> NOTIFY=SUCCESS", false, false},
        {"a@b <c@d", false, false},
        {"two words@example.org", false, false},
        {"tab\t@example.org", false, false},
        {"a@b\r\nRCPT TO:<c@d>", false, false},
        {"a@b\n", false, false},
        {std::string("a\0b", 3), false, false},
        {"del\x7f@example.org", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSingleMailbox(c.address, c.sender), c.ok) << c.address;
}

TEST(AddressCheck, NullSenderGoesOutEmpty) {
    EXPECT_EQ(EnvelopeAddress("<>"), "");
    EXPECT_EQ(EnvelopeAddress("a@example.org"), "a@example.org");
}

}  // namespace
