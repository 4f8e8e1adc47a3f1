#include "smtp/auto_auth.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ChoiceCase {
    const char* name;
    EhloOffers offered;
    bool startTlsRequested;
    bool tlsAttached;
    AutoAuthChoice choice;
};

constexpr EhloOffers kAll{.mechanisms = {AUTH_LOGIN, AUTH_NTLM, AUTH_CRAM_MD5, AUTH_PLAIN}};
constexpr EhloOffers kLoginAndTls{.mechanisms = {AUTH_LOGIN}, .startTls = true};
constexpr EhloOffers kTlsOnly{.startTls = true};

TEST(AutoAuth, ChoosesAnUpgradeOrTheMechanism) {
    const std::vector<ChoiceCase> cases = {
        {"nothing offered", {}, false, false, {false, AUTH_NONE}},
        {"NTLM first", kAll, false, false, {false, AUTH_NTLM}},
        {"then CRAM-MD5", {.mechanisms = {AUTH_LOGIN, AUTH_CRAM_MD5, AUTH_PLAIN}}, false, false, {false, AUTH_CRAM_MD5}},
        {"then PLAIN", {.mechanisms = {AUTH_LOGIN, AUTH_PLAIN}}, false, false, {false, AUTH_PLAIN}},
        {"then LOGIN", {.mechanisms = {AUTH_LOGIN}}, false, false, {false, AUTH_LOGIN}},
        {"offered TLS comes before any password", kLoginAndTls, false, false, {true, AUTH_NONE}},
        {"offered TLS alone", kTlsOnly, false, false, {true, AUTH_NONE}},
        {"inside TLS the offer is not taken again", kLoginAndTls, false, true, {false, AUTH_LOGIN}},
        {"inside TLS with no mechanism", kTlsOnly, false, true, {false, AUTH_NONE}},
        {"-STARTTLS upgrades on its own", kLoginAndTls, true, false, {false, AUTH_LOGIN}},
        {"-STARTTLS inside TLS", kLoginAndTls, true, true, {false, AUTH_LOGIN}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AutoAuthChoice got = ChooseAutoAuth(c.offered, c.startTlsRequested, c.tlsAttached);
        EXPECT_EQ(got.upgrade, c.choice.upgrade);
        EXPECT_EQ(got.method, c.choice.method);
    }
}

}  // namespace
