#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/auth/auth_crypto.h"
#include "net/auth/ntlm_auth.h"
#include "net/auth/ntlm_client.h"

// The NTLMv2 example of MS-NLMP 4.2.4: User "User", Domain "Domain", Password
// "Password", server challenge 0123456789abcdef, client challenge aa * 8, time 0, target
// information MsvAvNbDomainName "Domain", MsvAvNbComputerName "Server".

namespace {

NtlmBytes FromHex(const std::string& hex) {
    NtlmBytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
std::string ToHex(const NtlmBytes& b) { return ToHex(b.data(), b.size()); }
std::string ToHex(const Digest16& d) { return ToHex(d.data(), d.size()); }

NtlmBytes Utf16(const std::string& ascii) {
    NtlmBytes out;
    for (char c : ascii) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

void Add16(NtlmBytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Add32(NtlmBytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AddAv(NtlmBytes& b, uint16_t id, const NtlmBytes& value) {
    Add16(b, id);
    Add16(b, static_cast<uint16_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
}

const uint8_t kServerChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const uint8_t kClientChallenge[8] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};

NtlmBytes VectorTargetInfo(bool withTimestamp) {
    NtlmBytes info;
    AddAv(info, 2, Utf16("Domain"));
    AddAv(info, 1, Utf16("Server"));
    if (withTimestamp) AddAv(info, 7, FromHex("0011223344556677"));
    AddAv(info, 0, {});
    return info;
}

// A CHALLENGE message with target name "Server" and the given target information.
NtlmBytes ChallengeMessage(const NtlmBytes& targetInfo, uint32_t flags = 0xe28a8233) {
    NtlmBytes name = Utf16("Server");
    NtlmBytes msg = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
    Add32(msg, 2);
    Add16(msg, static_cast<uint16_t>(name.size()));
    Add16(msg, static_cast<uint16_t>(name.size()));
    Add32(msg, 56);
    Add32(msg, flags);
    msg.insert(msg.end(), kServerChallenge, kServerChallenge + 8);
    msg.insert(msg.end(), 8, 0);
    Add16(msg, static_cast<uint16_t>(targetInfo.size()));
    Add16(msg, static_cast<uint16_t>(targetInfo.size()));
    Add32(msg, static_cast<uint32_t>(56 + name.size()));
    msg.insert(msg.end(), {6, 0, 0x70, 0x17, 0, 0, 0, 0x0f});
    msg.insert(msg.end(), name.begin(), name.end());
    msg.insert(msg.end(), targetInfo.begin(), targetInfo.end());
    return msg;
}

// A payload field of an AUTHENTICATE message by its descriptor offset.
NtlmBytes Field(const NtlmBytes& msg, size_t descriptor) {
    uint16_t len = static_cast<uint16_t>(msg[descriptor] | (msg[descriptor + 1] << 8));
    uint32_t off = msg[descriptor + 4] | (msg[descriptor + 5] << 8) | (msg[descriptor + 6] << 16) |
                   (static_cast<uint32_t>(msg[descriptor + 7]) << 24);
    EXPECT_LE(off + len, msg.size());
    return NtlmBytes(msg.begin() + off, msg.begin() + off + len);
}

CNtlmCredentials VectorCredentials() {
    CNtlmCredentials c;
    c.user = "User";
    c.domain = "Domain";
    EXPECT_TRUE(NtOwfV2("User", "Domain", "Password", c.responseKey));
    return c;
}

}  // namespace

TEST(NtlmV2, PublishedVectors) {
    Digest16 key;
    ASSERT_TRUE(NtOwfV2("User", "Domain", "Password", key));
    EXPECT_EQ(ToHex(key), "0c868a403bfd7a93a3001ef22ef02e3f");

    NtlmV2Responses r;
    ASSERT_TRUE(ComputeNtlmV2(key, kServerChallenge, kClientChallenge, 0, VectorTargetInfo(false), r));
    EXPECT_EQ(ToHex(r.ntProofStr), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(ToHex(r.lmResponse), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(ToHex(r.sessionBaseKey), "8de40ccadbc14a82f15cb0ad0de95ca3");
    EXPECT_EQ(ToHex(r.ntResponse),
              "68cd0ab851e51c96aabc927bebef6a1c"
              "01010000000000000000000000000000aaaaaaaaaaaaaaaa00000000"
              "02000c0044006f006d00610069006e0001000c005300650072007600650072000000000000000000");
}

TEST(NtlmV2, UserIsUpperCasedButDomainIsNot) {
    Digest16 a, b, c;
    ASSERT_TRUE(NtOwfV2("user", "Domain", "Password", a));
    ASSERT_TRUE(NtOwfV2("User", "DOMAIN", "Password", b));
    ASSERT_TRUE(NtOwfV2("User", "Domain", "Password", c));
    EXPECT_EQ(ToHex(a), ToHex(c));
    EXPECT_NE(ToHex(b), ToHex(c));
}

TEST(NtlmV2, WidenTreatsValidUtf8AsUnicodeAndOtherBytesAsLatin1) {
    EXPECT_EQ(NtlmWiden("J\xC3\xB6rg", false), u"J\u00F6rg");
    EXPECT_EQ(NtlmWiden("J\xF6rg", false), u"J\u00F6rg");
    EXPECT_EQ(NtlmWiden("\xF0\x9F\x98\x80", false), u"\U0001F600");
    EXPECT_EQ(NtlmWiden("abc-z", true), u"ABC-Z");
}

TEST(NtlmMessages, AuthenticateCarriesTheVectorResponses) {
    CNtlmCredentials cred = VectorCredentials();
    NtlmBytes challenge = ChallengeMessage(VectorTargetInfo(false));
    NtlmBytes msg;
    ASSERT_EQ(BuildNtlmAuthenticate(cred, BuildNtlmNegotiate(), challenge.data(), challenge.size(),
                                    kClientChallenge, 0, msg),
              SEC_E_OK);
    ASSERT_GE(msg.size(), 88u);
    EXPECT_EQ(std::memcmp(msg.data(), "NTLMSSP\0\3\0\0\0", 12), 0);
    EXPECT_EQ(ToHex(Field(msg, 12)), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    NtlmBytes nt = Field(msg, 20);
    ASSERT_GE(nt.size(), 16u);
    EXPECT_EQ(ToHex(nt.data(), 16), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(Field(msg, 28), Utf16("Domain"));
    EXPECT_EQ(Field(msg, 36), Utf16("User"));
    EXPECT_TRUE(Field(msg, 44).empty());
    EXPECT_TRUE(Field(msg, 52).empty());
    uint32_t flags = msg[60] | (msg[61] << 8) | (msg[62] << 16) | (static_cast<uint32_t>(msg[63]) << 24);
    EXPECT_TRUE(flags & NTLMSSP_NEGOTIATE_UNICODE);
    EXPECT_FALSE(flags & NTLM_NEGOTIATE_OEM);
    EXPECT_EQ(ToHex(msg.data() + 72, 16), std::string(32, '0'));  // no MIC without a timestamp
}

TEST(NtlmMessages, OemServerGetsEightBitNames) {
    CNtlmCredentials cred = VectorCredentials();
    NtlmBytes challenge = ChallengeMessage(VectorTargetInfo(false), 0x028a8202);
    NtlmBytes msg;
    ASSERT_EQ(BuildNtlmAuthenticate(cred, BuildNtlmNegotiate(), challenge.data(), challenge.size(),
                                    kClientChallenge, 0, msg),
              SEC_E_OK);
    EXPECT_EQ(Field(msg, 36), NtlmBytes({'U', 's', 'e', 'r'}));
}

TEST(NtlmMessages, ServerTimestampGivesMicAndNoLmResponse) {
    CNtlmCredentials cred = VectorCredentials();
    NtlmBytes negotiate = BuildNtlmNegotiate();
    NtlmBytes challenge = ChallengeMessage(VectorTargetInfo(true));
    NtlmBytes msg;
    ASSERT_EQ(BuildNtlmAuthenticate(cred, negotiate, challenge.data(), challenge.size(),
                                    kClientChallenge, 12345, msg),
              SEC_E_OK);
    EXPECT_EQ(Field(msg, 12), NtlmBytes(24, 0));
    NtlmBytes nt = Field(msg, 20);
    ASSERT_GT(nt.size(), 48u);
    // The blob carries the server's time, not ours, and MsvAvFlags with the MIC bit.
    EXPECT_EQ(ToHex(nt.data() + 24, 8), "0011223344556677");
    NtlmBytes flagsPair = {6, 0, 4, 0, 2, 0, 0, 0};
    EXPECT_NE(std::search(nt.begin(), nt.end(), flagsPair.begin(), flagsPair.end()), nt.end());

    // The MIC covers all three messages with the MIC field zeroed.
    NtlmBytes zeroed = msg;
    std::fill(zeroed.begin() + 72, zeroed.begin() + 88, 0);
    NtlmBytes all = negotiate;
    all.insert(all.end(), challenge.begin(), challenge.end());
    all.insert(all.end(), zeroed.begin(), zeroed.end());
    Digest16 proof, base, mic;
    std::memcpy(proof.data(), nt.data(), 16);
    ASSERT_TRUE(HmacMd5(cred.responseKey.data(), 16, proof.data(), 16, base));
    ASSERT_TRUE(HmacMd5(base.data(), 16, all.data(), all.size(), mic));
    EXPECT_EQ(ToHex(msg.data() + 72, 16), ToHex(mic));
}

TEST(NtlmMessages, MalformedChallengesAreInvalidTokens) {
    NtlmBytes good = ChallengeMessage(VectorTargetInfo(false));
    NtlmChallenge parsed;
    ASSERT_EQ(ParseNtlmChallenge(good.data(), good.size(), parsed), SEC_E_OK);
    EXPECT_EQ(ToHex(parsed.serverChallenge, 8), "0123456789abcdef");
    EXPECT_EQ(parsed.targetInfo, VectorTargetInfo(false));

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        size_t truncate;
    } cases[] = {
        {"signature", 0, 'X', 0},
        {"message type", 8, 3, 0},
        {"target info offset past the end", 47, 0x10, 0},
        {"target info length past the end", 41, 0x40, 0},
        {"AV pair longer than the list", 56 + 12 + 2, 0xFF, 0},
        {"shorter than the fixed fields", 0, 'N', 31},
    };
    for (const auto& c : cases) {
        NtlmBytes bad = good;
        bad[c.at] = c.value;
        if (c.truncate) bad.resize(c.truncate);
        EXPECT_EQ(ParseNtlmChallenge(bad.data(), bad.size(), parsed), SEC_E_INVALID_TOKEN) << c.what;
    }

    // An old 32-byte challenge has no target information: the blob gets just MsvAvEOL.
    NtlmBytes old(good.begin(), good.begin() + 32);
    ASSERT_EQ(ParseNtlmChallenge(old.data(), old.size(), parsed), SEC_E_OK);
    EXPECT_EQ(parsed.targetInfo, NtlmBytes({0, 0, 0, 0}));
}

// --- The exchange driven by CNtlmAuth over a scripted transport --------------------

namespace {

class CScriptedNtlm : public CNtlmAuth {
public:
    int negotiateResult = 0;
    int challengeResult = 0;
    int authenticateResult = 0;
    NtlmBytes challenge = ChallengeMessage(VectorTargetInfo(false));
    std::vector<std::string> calls;
    NtlmBytes negotiate, authenticate;

protected:
    int SendNtlmNegotiate(const uint8_t* token, uint32_t length) override {
        calls.push_back("negotiate");
        negotiate.assign(token, token + length);
        return negotiateResult;
    }
    int ReceiveNtlmChallenge(uint8_t* buffer, uint32_t capacity, uint32_t* length) override {
        calls.push_back("challenge");
        if (challengeResult != 0) return challengeResult;
        if (challenge.size() >= capacity) return SEC_E_INSUFFICIENT_MEMORY;
        std::memcpy(buffer, challenge.data(), challenge.size());
        *length = static_cast<uint32_t>(challenge.size());
        return 0;
    }
    int SendNtlmAuthenticate(const uint8_t* token, uint32_t length) override {
        calls.push_back("authenticate");
        authenticate.assign(token, token + length);
        return authenticateResult;
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(NtlmAuth, SuccessfulExchangeSplitsDomainFromUser) {
    CScriptedNtlm ntlm;
    EXPECT_EQ(ntlm.Authenticate("Domain\\User", "Password"), 0);
    EXPECT_EQ(ntlm.calls, (Calls{"negotiate", "challenge", "authenticate"}));
    ASSERT_EQ(ntlm.negotiate.size(), 40u);
    EXPECT_EQ(std::memcmp(ntlm.negotiate.data(), "NTLMSSP\0\1\0\0\0", 12), 0);
    EXPECT_EQ(Field(ntlm.authenticate, 28), Utf16("Domain"));
    EXPECT_EQ(Field(ntlm.authenticate, 36), Utf16("User"));

    // The response verifies against the key of that identity; the time and client
    // challenge are fresh, so check the proof over the blob actually sent.
    NtlmBytes nt = Field(ntlm.authenticate, 20);
    ASSERT_GT(nt.size(), 16u);
    Digest16 key, proof;
    ASSERT_TRUE(NtOwfV2("User", "Domain", "Password", key));
    NtlmBytes data(kServerChallenge, kServerChallenge + 8);
    data.insert(data.end(), nt.begin() + 16, nt.end());
    ASSERT_TRUE(HmacMd5(key.data(), 16, data.data(), data.size(), proof));
    EXPECT_EQ(ToHex(nt.data(), 16), ToHex(proof));
}

TEST(NtlmAuth, OnlyTheFirstBackslashSplits) {
    CScriptedNtlm ntlm;
    EXPECT_EQ(ntlm.Authenticate("Dom\\us\\er", "x"), 0);
    EXPECT_EQ(Field(ntlm.authenticate, 28), Utf16("Dom"));
    EXPECT_EQ(Field(ntlm.authenticate, 36), Utf16("us\\er"));
}

TEST(NtlmAuth, FailuresEndTheExchange) {
    struct Case {
        const char* what;
        std::string user;
        int negotiateResult, challengeResult, authenticateResult;
        bool corruptChallenge;
        int expected;
        Calls calls;
    } cases[] = {
        {"empty user has no credentials", "", 0, 0, 0, false, SEC_E_NO_CREDENTIALS, {}},
        {"empty user after a domain", "Domain\\", 0, 0, 0, false, SEC_E_NO_CREDENTIALS, {}},
        {"negotiate send fails", "User", 10054, 0, 0, false, 10054, {"negotiate"}},
        {"server refuses negotiate", "User", 0, 59, 0, false, 59, {"negotiate", "challenge"}},
        {"bad challenge token", "User", 0, 0, 0, true, SEC_E_INVALID_TOKEN, {"negotiate", "challenge"}},
        {"server refuses credentials", "User", 0, 0, 59, false, 59,
         {"negotiate", "challenge", "authenticate"}},
    };
    for (const auto& c : cases) {
        CScriptedNtlm ntlm;
        ntlm.negotiateResult = c.negotiateResult;
        ntlm.challengeResult = c.challengeResult;
        ntlm.authenticateResult = c.authenticateResult;
        if (c.corruptChallenge) ntlm.challenge[0] = 'X';
        EXPECT_EQ(ntlm.Authenticate(c.user, "Password"), c.expected) << c.what;
        EXPECT_EQ(ntlm.calls, c.calls) << c.what;
    }
}

TEST(NtlmAuth, StepOutsideAnExchangeFollowsTheTokenOrder) {
    CScriptedNtlm ntlm;
    uint8_t out[kNtlmMaxTokenSize];
    uint32_t len = sizeof out;
    bool done = true;
    // No identity was given: nothing to acquire.
    EXPECT_EQ(ntlm.Step(nullptr, 0, out, &len, &done), SEC_E_NO_CREDENTIALS);

    // A too small output buffer is refused rather than overrun.
    std::unique_ptr<CNtlmContext> ctx;
    CNtlmCredentials cred = VectorCredentials();
    uint32_t small = 8;
    EXPECT_EQ(NtlmInitializeContext(cred, ctx, nullptr, 0, out, &small), SEC_E_BUFFER_TOO_SMALL);
    len = sizeof out;
    EXPECT_EQ(NtlmInitializeContext(cred, ctx, nullptr, 0, out, &len), SEC_I_CONTINUE_NEEDED);
    len = sizeof out;
    EXPECT_EQ(NtlmInitializeContext(cred, ctx, nullptr, 0, out, &len), SEC_E_INVALID_TOKEN);
    NtlmBytes challenge = ChallengeMessage(VectorTargetInfo(false));
    len = sizeof out;
    EXPECT_EQ(NtlmInitializeContext(cred, ctx, challenge.data(), static_cast<uint32_t>(challenge.size()), out, &len),
              SEC_E_OK);
    len = sizeof out;
    EXPECT_EQ(NtlmInitializeContext(cred, ctx, challenge.data(), static_cast<uint32_t>(challenge.size()), out, &len),
              SEC_E_OUT_OF_SEQUENCE);
}
