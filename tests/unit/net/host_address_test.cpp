#include "net/host_address.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <vector>

namespace {

TEST(HostAddress, BracketsAndFamiliesOfAddressTexts) {
    const struct {
        const char* text;
        const char* bare;
        int family;
    } cases[] = {
        {"::1", "::1", AF_INET6},
        {"[::1]", "::1", AF_INET6},
        {"[2001:db8::25]", "2001:db8::25", AF_INET6},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1", AF_INET6},
        {"192.0.2.1", "192.0.2.1", AF_INET},
        {"mail.example.com", "mail.example.com", AF_UNSPEC},
        {"", "", AF_UNSPEC},
        {"[", "[", AF_UNSPEC},
        {"[]", "", AF_UNSPEC},
        {"[192.0.2.1", "[192.0.2.1", AF_UNSPEC},
        {"::1]", "::1]", AF_UNSPEC},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnbracketHost(c.text), c.bare) << c.text;
        EXPECT_EQ(NumericAddressFamily(c.text), c.family) << c.text;
    }
}

// A resolver answer with the given families in this order.
std::vector<addrinfo> Answer(const std::vector<int>& families) {
    std::vector<addrinfo> list(families.size());
    for (size_t i = 0; i < families.size(); ++i) {
        list[i].ai_family = families[i];
        list[i].ai_next = i + 1 < families.size() ? &list[i + 1] : nullptr;
    }
    return list;
}

TEST(HostAddress, ConnectOrderPutsIpv4FirstAndKeepsTheResolverOrderWithinAFamily) {
    const struct {
        std::vector<int> families;
        std::vector<size_t> order;  // indices into the answer
    } cases[] = {
        {{}, {}},
        {{AF_INET6, AF_INET}, {1, 0}},
        {{AF_INET6, AF_INET6, AF_INET, AF_INET}, {2, 3, 0, 1}},
        {{AF_INET, AF_INET6, AF_INET}, {0, 2, 1}},
        {{AF_INET6}, {0}},
        {{AF_UNIX, AF_INET}, {1}},
    };
    for (const auto& c : cases) {
        std::vector<addrinfo> answer = Answer(c.families);
        std::vector<const addrinfo*> expected;
        for (size_t i : c.order) expected.push_back(&answer[i]);
        EXPECT_EQ(ConnectOrder(answer.empty() ? nullptr : &answer[0]), expected)
            << c.families.size() << " addresses";
    }
}

}  // namespace
