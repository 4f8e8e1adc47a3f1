#include <gtest/gtest.h>

#include <string>

#include "net/auth/auth_crypto.h"
#include "net/auth/base64_lenient.h"

namespace {

std::string Hex(const Digest16& d) { return HexDigest(d, false); }

}  // namespace

TEST(AuthCrypto, DigestsMatchPublishedValues) {
    Digest16 d;
    struct Case {
        bool md4;
        std::string text;
        const char* expected;
    } cases[] = {
        {false, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {false, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {true, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {true, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {true, "message digest", "d9130a8164549fe818874806e1c7014b"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.md4 ? Md4(c.text.data(), c.text.size(), d) : Md5(c.text.data(), c.text.size(), d))
            << c.text;
        EXPECT_EQ(Hex(d), c.expected) << (c.md4 ? "MD4 " : "MD5 ") << c.text;
    }
}

// RFC 2104 / RFC 2202 vectors, including keys longer than one block.
TEST(AuthCrypto, HmacMd5MatchesRfcVectors) {
    struct Case {
        std::string key;
        std::string text;
        const char* expected;
    } cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
        // An empty password is still a key (CRAM-MD5 with -PASS left empty).
        {"", "", "74e6f7298a9c2d168935f58c001bad88"},
    };
    for (const auto& c : cases) {
        Digest16 d;
        ASSERT_TRUE(HmacMd5(c.key, c.text, d));
        EXPECT_EQ(Hex(d), c.expected) << c.text;
    }
}

TEST(AuthCrypto, HexDigestCase) {
    Digest16 d{};
    d[0] = 0xAB;
    d[15] = 0x0F;
    EXPECT_EQ(HexDigest(d, false), "ab00000000000000000000000000000f");
    EXPECT_EQ(HexDigest(d, true), "AB00000000000000000000000000000F");
}

TEST(Base64DecodeLenient, SkipsForeignCharactersAndKeepsPartialGroups) {
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"VXNlcm5hbWU6", "Username:"},
        {"VXNlcm5hbWU6\r\n", "Username:"},
        {"UGFz c3dv\r\ncmQ6", "Password:"},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YQ", "a"},       // two counted characters: one byte
        {"YWI", "ab"},     // three: two bytes
        {"Y", ""},         // one: no whole byte
        {"=Y=Q=", "a"},    // padding anywhere is just skipped
        {"", ""},
        {"***\r\n", ""},
        {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
        {"-_.AAEC", std::string("\x00\x01\x02", 3)},  // URL-safe alphabet is not base64 here
    };
    for (const auto& c : cases) EXPECT_EQ(Base64DecodeLenient(c.text), c.expected) << c.text;
}
