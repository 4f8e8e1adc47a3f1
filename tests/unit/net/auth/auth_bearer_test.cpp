#include <gtest/gtest.h>

#include <string>

#include "mime/encodings.h"
#include "net/auth/bearer_token.h"
#include "net/auth/oauthbearer.h"
#include "net/auth/xoauth2.h"

namespace {

std::string Encoded(const std::string& bytes) { return Base64Encode(bytes.data(), bytes.size(), true); }

const char kToken[] = "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==";

struct BearerCase {
    const char* user;
    const char* host;
    unsigned port;
    std::string expected;
};

TEST(OauthBearer, InitialResponseMatchesTheProtocolExamples) {
    const BearerCase cases[] = {
        // The IMAP and SMTP examples of RFC 7628.
        {"user@example.com", "server.example.com", 143,
         "n,a=user@example.com,\x01host=server.example.com\x01port=143\x01"
         "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01"},
        {"user@example.com", "server.example.com", 587,
         "n,a=user@example.com,\x01host=server.example.com\x01port=587\x01"
         "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01"},
        // No user: the authorization identity is left out, its commas stay.
        {"", "::1", 25,
         "n,,\x01host=::1\x01port=25\x01" "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01"},
        // "=" and "," would end the GS2 field early.
        {"a=b,c", "h", 465,
         "n,a=a=3Db=2Cc,\x01host=h\x01port=465\x01" "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01"},
    };
    for (const BearerCase& c : cases)
        EXPECT_EQ(OauthBearerInitialResponse(c.user, kToken, c.host, c.port), c.expected) << c.user;
}

TEST(OauthBearer, EncodedResponseIsTheOneOnTheWireInTheExample) {
    EXPECT_EQ(Encoded(OauthBearerInitialResponse("user@example.com", kToken, "server.example.com", 143)),
              "bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9MTQzAWF1dGg9QmVhcmVyIHZGOWRmdDRxbVRjMk52YjNSbGNrQmhiSFJoZG1semRHRXVZMjl0Q2c9PQEB");
    // The client's answer to an error document is one ^A, "AQ==" on the wire.
    EXPECT_EQ(Encoded(kOauthBearerErrorAck), "AQ==");
}

TEST(Xoauth2, InitialResponseFramesUserAndToken) {
    const struct {
        const char* user;
        const char* token;
        std::string expected;
    } cases[] = {
        {"someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg",
         "user=someuser@example.com\x01" "auth=Bearer ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg\x01\x01"},
        {"", "t", std::string("user=\x01" "auth=Bearer t\x01\x01")},
    };
    for (const auto& c : cases) EXPECT_EQ(Xoauth2InitialResponse(c.user, c.token), c.expected) << c.user;
    EXPECT_EQ(Encoded(Xoauth2InitialResponse("someuser@example.com",
                                             "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg")),
              "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==");
    // The answer to an error document is an empty line.
    EXPECT_EQ(Encoded(kXoauth2ErrorAck), "");
}

// A control byte in any value would end its key/value pair early and start another.
TEST(BearerValues, BuildersRefuseWhatWouldAddPairs) {
    const struct {
        std::string user;
        std::string token;
        std::string host;
        bool builds;
    } cases[] = {
        {"alice@example.com", kToken, "mail.example.com", true},
        // JWTs and other access tokens: every b64token character, "=" also inside.
        {"alice", "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln-_~+/==", "h", true},
        {"alice", "ya29.a0Af-Hx_T0k3n~value/xyz=", "h", true},
        {"alice", "seg=.seg=", "h", true},
        {"", "t", "h", true},
        {"J\xC3\xB6rg", "t", "h", true},  // UTF-8 in a user name is fine
        // The token: separators, blanks and anything outside b64token.
        {"alice", std::string("tok\x01host=evil"), "h", false},
        {"alice", "tok\x01\x01", "h", false},
        {"alice", "tok en", "h", false},
        {"alice", "tok\tx", "h", false},
        {"alice", "tok\r\nx", "h", false},
        {"alice", std::string("tok\0x", 5), "h", false},
        {"alice", "tok,x", "h", false},
        {"alice", "tok\"x", "h", false},
        {"alice", "t\xC3\xB6k", "h", false},
        {"alice", "", "h", false},
        // The user and the server name: no control byte.
        {std::string("alice\x01" "auth=Bearer x"), "t", "h", false},
        {"alice\x7F", "t", "h", false},
        {"alice\n", "t", "h", false},
        {"alice", "t", "mail\x01port=1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!OauthBearerInitialResponse(c.user, c.token, c.host, 587).empty(), c.builds)
            << "OAUTHBEARER " << Encoded(c.user) << " " << Encoded(c.token) << " " << Encoded(c.host);
        // XOAUTH2 carries no server name.
        if (c.host == "h" || c.host == "mail.example.com") {
            EXPECT_EQ(!Xoauth2InitialResponse(c.user, c.token).empty(), c.builds)
                << "XOAUTH2 " << Encoded(c.user) << " " << Encoded(c.token);
        }
    }
}

}  // namespace
