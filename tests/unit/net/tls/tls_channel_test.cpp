// The TLS channel against a real OpenSSL server end over a socketpair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/tls/tls_channel.h"
#include "net/tls/tls_report.h"
#include "support/tls_test_support.h"

namespace {

using tlstest::Pair;
using tlstest::ServerEnd;
using tlstest::TestPki;

// Counts the raw transport calls, to see when the channel reads and how many records
// it sends.
class CountingSocket : public CTlsSocket {
public:
    int receives = 0;
    int sends = 0;
    int records = 0;  // TLS records in what was sent, by their headers
    SECURITY_STATUS SendRaw(const uint8_t* data, uint32_t length) override {
        ++sends;
        for (uint32_t at = 0; at + 5 <= length; at += 5 + (data[at + 3] << 8 | data[at + 4])) ++records;
        return CTlsSocket::SendRaw(data, length);
    }
    SECURITY_STATUS ReceiveRaw(uint8_t* buffer, uint32_t size, uint32_t* count) override {
        ++receives;
        return CTlsSocket::ReceiveRaw(buffer, size, count);
    }
};

struct Client {
    CTlsCredentials credentials;
    CountingSocket channel;

    SECURITY_STATUS Handshake(int fd, const std::string& target, int protocols = 0, bool ignoreErrors = false,
                              int timeoutMs = 5000) {
        credentials.Describe(protocols, ignoreErrors);
        SECURITY_STATUS status = credentials.Acquire();
        if (status != SEC_E_OK) return status;
        channel.Arm(&credentials, fd, timeoutMs);
        return channel.ClientHandshake(target);
    }

    // One record's plaintext, going through the renegotiation path the way the session
    // does when the server sends post-handshake messages first.
    SECURITY_STATUS ReceiveText(std::string& text, const std::string& target = "localhost") {
        std::vector<uint8_t> record;
        for (;;) {
            SECURITY_STATUS status = channel.Receive(record);
            if (status == SEC_I_RENEGOTIATE) {
                status = channel.ClientRenegotiate(target);
                if (status != SEC_E_OK) return status;
                continue;
            }
            text.assign(record.begin(), record.end());
            return status;
        }
    }

    SECURITY_STATUS SendText(const std::string& text) {
        return channel.Send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
};

class TlsChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new TestPki;
        const char* old = std::getenv("SSL_CERT_FILE");
        oldCertFile_ = old ? old : "";
        hadCertFile_ = old != nullptr;
        setenv("SSL_CERT_FILE", pki_->Path("ca.pem").c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (hadCertFile_)
            setenv("SSL_CERT_FILE", oldCertFile_.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(pki_->Ok()) << "the openssl command could not make the test PKI"; }

    static std::string Cert(const std::string& name) { return pki_->Path(name + ".pem"); }
    static std::string Key(const std::string& name) { return pki_->Path(name + ".key"); }

    static TestPki* pki_;
    static std::string oldCertFile_;
    static bool hadCertFile_;
};

TestPki* TlsChannelTest::pki_ = nullptr;
std::string TlsChannelTest::oldCertFile_;
bool TlsChannelTest::hadCertFile_ = false;

TEST_F(TlsChannelTest, HandshakeCompletesOverFragmentedServerFlights) {
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        Pair pair;
        std::string received;
        pair.Serve([&](int fd) {
            ServerEnd server(fd, Cert("server"), Key("server"), 0, version);
            server.fragment = 7;
            if (!server.Handshake()) return;
            server.Write("220 ready\r\n");
            received = server.Read(8);
        });
        Client client;
        ASSERT_EQ(client.Handshake(pair.client(), "localhost"), SEC_E_OK);
        // Many small reads prove the incomplete-input path kept and extended the bytes.
        EXPECT_GT(client.channel.receives, 10);
        std::string text;
        ASSERT_EQ(client.ReceiveText(text), SEC_E_OK);
        EXPECT_EQ(text, "220 ready\r\n");
        ASSERT_EQ(client.SendText("EHLO x\r\n"), SEC_E_OK);
        pair.Join();
        EXPECT_EQ(received, "EHLO x\r\n");
    }
}

TEST_F(TlsChannelTest, DataArrivingWithLastHandshakeMessageIsDecryptedWithoutReading) {
    Pair pair;
    pair.Serve([&](int fd) {
        ServerEnd server(fd, Cert("server"), Key("server"), 0, TLS1_2_VERSION);
        if (!server.Handshake(true)) return;
        server.Write("220 at once\r\n");
        server.Release();
        server.Read(1);
    });
    Client client;
    ASSERT_EQ(client.Handshake(pair.client(), "localhost"), SEC_E_OK);
    EXPECT_GT(client.channel.PendingCount(), 0u);
    int readsBefore = client.channel.receives;
    std::string text;
    ASSERT_EQ(client.ReceiveText(text), SEC_E_OK);
    EXPECT_EQ(text, "220 at once\r\n");
    EXPECT_EQ(client.channel.receives, readsBefore);
    EXPECT_EQ(client.channel.PendingCount(), 0u);
}

TEST_F(TlsChannelTest, ReplySplitOverTwoRecordsComesBackRecordByRecord) {
    Pair pair;
    pair.Serve([&](int fd) {
        ServerEnd server(fd, Cert("server"), Key("server"), 0, TLS1_2_VERSION);
        if (!server.Handshake()) return;
        server.hold = true;
        server.Write("250-first half\r\n");
        server.Write("250 second half\r\n");
        server.Release();
        server.Read(1);
    });
    Client client;
    ASSERT_EQ(client.Handshake(pair.client(), "localhost"), SEC_E_OK);
    std::string first, second;
    ASSERT_EQ(client.ReceiveText(first), SEC_E_OK);
    ASSERT_EQ(client.ReceiveText(second), SEC_E_OK);
    EXPECT_EQ(first, "250-first half\r\n");
    EXPECT_EQ(second, "250 second half\r\n");
}

TEST_F(TlsChannelTest, Tls13TicketsBeforeTheGreetingGoThroughRenegotiation) {
    Pair pair;
    pair.Serve([&](int fd) {
        ServerEnd server(fd, Cert("server"), Key("server"), TLS1_3_VERSION, TLS1_3_VERSION);
        if (!server.Handshake()) return;
        server.Write("220 after tickets\r\n");
        server.Read(1);
    });
    Client client;
    ASSERT_EQ(client.Handshake(pair.client(), "localhost"), SEC_E_OK);
    std::vector<uint8_t> record;
    SECURITY_STATUS first = client.channel.Receive(record);
    EXPECT_EQ(first, SEC_I_RENEGOTIATE);
    std::string text;
    ASSERT_EQ(client.ReceiveText(text), SEC_E_OK);
    EXPECT_EQ(text, "220 after tickets\r\n");
}

TEST_F(TlsChannelTest, RenegotiationAskedForByTheServerCompletes) {
    Pair pair;
    bool renegotiated = false;
    pair.Serve([&](int fd) {
        ServerEnd server(fd, Cert("server"), Key("server"), 0, TLS1_2_VERSION);
        if (!server.Handshake()) return;
        SSL_renegotiate(server.ssl());
        SSL_do_handshake(server.ssl());  // sends the request
        server.Flush();
        while (SSL_renegotiate_pending(server.ssl())) {
            char byte;
            int n = SSL_read(server.ssl(), &byte, 1);
            server.Flush();
            if (!SSL_renegotiate_pending(server.ssl())) break;
            if (n <= 0 && (SSL_get_error(server.ssl(), n) != SSL_ERROR_WANT_READ || !server.Pull())) return;
        }
        renegotiated = true;
        server.Write("220 after renegotiation\r\n");
        server.Read(1);
    });
    Client client;
    ASSERT_EQ(client.Handshake(pair.client(), "localhost", 0, false, 2000), SEC_E_OK);
    std::string text;
    ASSERT_EQ(client.ReceiveText(text), SEC_E_OK);
    EXPECT_EQ(text, "220 after renegotiation\r\n");
    ASSERT_EQ(client.SendText("QUIT\r\n"), SEC_E_OK);
    pair.Join();
    EXPECT_TRUE(renegotiated);
}

TEST_F(TlsChannelTest, SendLargerThanOneRecordIsSealedPieceByPieceAndSentTogether) {
    std::string payload(40000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
    Pair pair;
    std::string received;
    pair.Serve([&](int fd) {
        ServerEnd server(fd, Cert("server"), Key("server"));
        if (!server.Handshake()) return;
        received = server.Read(payload.size());
    });
    Client client;
    ASSERT_EQ(client.Handshake(pair.client(), "localhost"), SEC_E_OK);
    ASSERT_EQ(client.channel.StreamSizes().cbMaximumMessage, 16384u);
    client.channel.sends = 0;
    client.channel.records = 0;
    ASSERT_EQ(client.SendText(payload), SEC_E_OK);
    ASSERT_EQ(client.channel.FinishPendingSends(), SEC_E_OK);
    EXPECT_EQ(client.channel.records, 3);
    EXPECT_EQ(client.channel.sends, 1);
    pair.Join();
    EXPECT_EQ(received, payload);
}

// Bulk data leaves its last records waiting for the next block; they must reach the server
// whole and in order, with short sends between, before the reply is read, and far fewer
// writes than records must carry them.
TEST_F(TlsChannelTest, BulkSendsArriveInOrderBeforeTheReplyIsRead) {
    std::vector<std::string> pieces;
    for (size_t i = 0; i < 6; ++i) {
        // Sizes on both sides of the bulk threshold and of the record size.
        const size_t size = (i % 2 ? 70000 : 20) + i * 4099;
        std::string piece(size, '\0');
        for (size_t j = 0; j < size; ++j) piece[j] = static_cast<char>('A' + (i * 7 + j) % 53);
        pieces.push_back(piece);
    }
    std::string expected;
    for (const auto& piece : pieces) expected += piece;
    Pair pair;
    std::string received;
    pair.Serve([&](int fd) {
        ServerEnd server(fd, Cert("server"), Key("server"));
        if (!server.Handshake()) return;
        received = server.Read(expected.size());
        server.Write("250 taken\r\n");
        server.Read(1);
    });
    Client client;
    ASSERT_EQ(client.Handshake(pair.client(), "localhost"), SEC_E_OK);
    client.channel.sends = 0;
    client.channel.records = 0;
    std::string block;
    for (const auto& piece : pieces) {
        // The caller reuses its buffer at once, as the message writer does.
        block = piece;
        ASSERT_EQ(client.SendText(block), SEC_E_OK);
        block.assign(block.size(), '#');
    }
    std::string reply;
    ASSERT_EQ(client.ReceiveText(reply), SEC_E_OK);
    EXPECT_EQ(reply, "250 taken\r\n");
    EXPECT_TRUE(received == expected) << "received " << received.size() << " of " << expected.size() << " bytes";
    EXPECT_GE(client.channel.records, 16);
    EXPECT_LE(client.channel.sends, 6);
    ASSERT_EQ(client.SendText("Q"), SEC_E_OK);
    pair.Join();
}

TEST_F(TlsChannelTest, BulkSendToAPeerThatLeftFails) {
    Pair pair;
    pair.Serve([&](int fd) {
        ServerEnd server(fd, Cert("server"), Key("server"));
        server.Handshake();
    });
    Client client;
    ASSERT_EQ(client.Handshake(pair.client(), "localhost", 0, false, 2000), SEC_E_OK);
    pair.Join();
    const std::string block(64 * 1024, 'x');
    SECURITY_STATUS status = SEC_E_OK;
    // More than the socket buffers can hold, so a write must fail.
    for (int i = 0; i < 400 && status == SEC_E_OK; ++i) status = client.SendText(block);
    if (status == SEC_E_OK) status = client.channel.FinishPendingSends();
    EXPECT_NE(status, SEC_E_OK);
    EXPECT_NE(status, kTlsTimeoutStatus);
}

TEST_F(TlsChannelTest, SilentPeerGivesTheTimeOutStatus) {
    for (bool duringHandshake : {true, false}) {
        SCOPED_TRACE(duringHandshake ? "handshake" : "reply");
        Pair pair;
        pair.Serve([&](int fd) {
            ServerEnd server(fd, Cert("server"), Key("server"));
            if (!duringHandshake && !server.Handshake()) return;
            while (server.Pull()) {
            }
        });
        Client client;
        SECURITY_STATUS status = client.Handshake(pair.client(), "localhost", 0, false, 300);
        if (!duringHandshake) {
            ASSERT_EQ(status, SEC_E_OK);
            std::string text;
            status = client.ReceiveText(text);
        }
        EXPECT_EQ(status, kTlsTimeoutStatus);
    }
}

TEST_F(TlsChannelTest, PeerClosingGivesTheConnectionClosedStatus) {
    for (bool duringHandshake : {true, false}) {
        SCOPED_TRACE(duringHandshake ? "handshake" : "reply");
        Pair pair;
        pair.Serve([&](int fd) {
            ServerEnd server(fd, Cert("server"), Key("server"));
            if (duringHandshake)
                server.Pull();  // the ClientHello, then hang up
            else
                server.Handshake();
        });
        Client client;
        SECURITY_STATUS status = client.Handshake(pair.client(), "localhost");
        if (!duringHandshake) {
            ASSERT_EQ(status, SEC_E_OK);
            std::string text;
            status = client.ReceiveText(text);
        }
        EXPECT_EQ(status, kTlsConnectionClosedStatus);
        if (duringHandshake) {
            EXPECT_FALSE(client.channel.HasContext());
        }
    }
}

TEST_F(TlsChannelTest, CloseNotifyAndPlainTextPeerFailWithServiceStatuses) {
    {
        Pair pair;
        pair.Serve([&](int fd) {
            ServerEnd server(fd, Cert("server"), Key("server"), 0, TLS1_2_VERSION);
            if (server.Handshake()) server.CloseNotify();
        });
        Client client;
        ASSERT_EQ(client.Handshake(pair.client(), "localhost"), SEC_E_OK);
        std::string text;
        EXPECT_EQ(client.ReceiveText(text), SEC_I_CONTEXT_EXPIRED);
    }
    {
        Pair pair;
        pair.Serve([&](int fd) {
            const char greeting[] = "220 plain text server ready\r\n";
            if (write(fd, greeting, sizeof greeting - 1) < 0) return;
            ServerEnd(fd, Cert("server"), Key("server")).Pull();
        });
        Client client;
        SECURITY_STATUS status = client.Handshake(pair.client(), "localhost");
        EXPECT_EQ(status, SEC_E_ILLEGAL_MESSAGE);
        EXPECT_NE(SecurityStatusText(static_cast<uint32_t>(status)).find("wrong version number"), std::string::npos);
    }
}

struct CertCase {
    const char* cert;
    const char* target;
    bool ignoreErrors;
    bool channelCheck;  // the channel's own check instead of the service's
    SECURITY_STATUS expected;
    const char* detail;  // part of the status text, or ""
};

TEST_F(TlsChannelTest, CertificateCheck) {
    const CertCase cases[] = {
        {"server", "localhost", false, false, SEC_E_OK, ""},
        {"server", "127.0.0.1", false, false, SEC_E_OK, ""},
        {"server", "127.0.0.2", false, false, SEC_E_WRONG_PRINCIPAL, "IP address mismatch"},
        {"server", "mail.example", false, false, SEC_E_WRONG_PRINCIPAL, "hostname mismatch"},
        {"other", "localhost", false, false, SEC_E_WRONG_PRINCIPAL, "hostname mismatch"},
        {"self", "localhost", false, false, SEC_E_UNTRUSTED_ROOT, "self-signed"},
        {"client", "localhost", false, false, SEC_E_CERT_WRONG_USAGE, "purpose"},
        {"sgc", "localhost", false, false, SEC_E_OK, ""},
        {"self", "localhost", true, false, SEC_E_OK, ""},
        {"other", "localhost", true, false, SEC_E_OK, ""},
        {"other", "localhost", true, true, SEC_E_WRONG_PRINCIPAL, "hostname mismatch"},
        {"self", "localhost", true, true, SEC_E_UNTRUSTED_ROOT, "self-signed"},
        {"sgc", "localhost", true, true, SEC_E_OK, ""},
        {"client", "localhost", true, true, SEC_E_CERT_WRONG_USAGE, "purpose"},
    };
    for (const CertCase& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " as " + c.target + (c.ignoreErrors ? " ignoring" : "") +
                     (c.channelCheck ? " channel check" : ""));
        Pair pair;
        pair.Serve([&](int fd) {
            ServerEnd server(fd, Cert(c.cert), Key(c.cert));
            if (server.Handshake()) server.Read(1);
        });
        Client client;
        client.channel.m_verifyServerCertificate = c.channelCheck;
        SECURITY_STATUS status = client.Handshake(pair.client(), c.target, 0, c.ignoreErrors);
        EXPECT_EQ(status, c.expected);
        if (*c.detail) {
            EXPECT_NE(SecurityStatusText(static_cast<uint32_t>(status)).find(c.detail), std::string::npos)
                << SecurityStatusText(static_cast<uint32_t>(status));
        }
        if (status != SEC_E_OK) {
            EXPECT_FALSE(client.channel.HasContext());
        }
    }
}

// A context made ahead of time stands in only for credentials that describe it exactly:
// a warm-up without the certificate check must never let an untrusted server through,
// and one with the check must not refuse a server the run was told to accept.
TEST_F(TlsChannelTest, WarmedUpContextServesOnlyTheSameDescription) {
    struct WarmCase {
        bool warmIgnoring;
        int warmProtocols;
        bool ignoring;
        int protocols;
        SECURITY_STATUS expected;
    };
    const WarmCase cases[] = {
        {false, 0, false, 0, SEC_E_UNTRUSTED_ROOT},
        {true, 0, false, 0, SEC_E_UNTRUSTED_ROOT},
        {false, 0, true, 0, SEC_E_OK},
        {true, 0, true, 0, SEC_E_OK},
        {true, SP_PROT_TLS1_2_CLIENT, false, 0, SEC_E_UNTRUSTED_ROOT},
        {true, SP_PROT_TLS1_2_CLIENT, true, SP_PROT_TLS1_2_CLIENT, SEC_E_OK},
    };
    for (const WarmCase& c : cases) {
        SCOPED_TRACE(std::string("warm ") + (c.warmIgnoring ? "ignoring" : "checking") + " " +
                     std::to_string(c.warmProtocols) + ", then " + (c.ignoring ? "ignoring" : "checking") + " " +
                     std::to_string(c.protocols));
        CTlsCredentials warm;
        warm.Describe(c.warmProtocols, c.warmIgnoring);
        warm.WarmUp();
        Pair pair;
        pair.Serve([&](int fd) {
            ServerEnd server(fd, Cert("self"), Key("self"));
            if (server.Handshake()) server.Read(1);
        });
        Client client;
        EXPECT_EQ(client.Handshake(pair.client(), "localhost", c.protocols, c.ignoring), c.expected);
        FinishTlsWarmUp();
    }
}

TEST_F(TlsChannelTest, ChannelCheckRefusesAnEmptyServerName) {
    CTlsChannel channel;
    EXPECT_EQ(channel.VerifyServerCertificate(nullptr, "", 0, 0), SEC_E_WRONG_PRINCIPAL);
}

struct VersionCase {
    int tlsSetting;
    int serverMin;
    int serverMax;
    SECURITY_STATUS expected;
    uint32_t protocol;
};

TEST_F(TlsChannelTest, TlsSettingSelectsTheNegotiatedVersion) {
    const VersionCase cases[] = {
        {0, 0, 0, SEC_E_OK, SP_PROT_TLS1_3_CLIENT},
        {SP_PROT_TLS1_2_CLIENT, 0, 0, SEC_E_OK, SP_PROT_TLS1_2_CLIENT},
        {SP_PROT_TLS1_3_CLIENT, 0, 0, SEC_E_OK, SP_PROT_TLS1_3_CLIENT},
        {SP_PROT_TLS1_3_CLIENT, 0, TLS1_2_VERSION, SEC_E_ALGORITHM_MISMATCH, 0},
        {SP_PROT_TLS1_2_CLIENT, TLS1_3_VERSION, 0, SEC_E_ALGORITHM_MISMATCH, 0},
        {SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT, 0, 0, SEC_E_OK, SP_PROT_TLS1_3_CLIENT},
        {SP_PROT_TLS1_0_CLIENT, TLS1_VERSION, TLS1_VERSION, SEC_E_OK, SP_PROT_TLS1_0_CLIENT},
        {SP_PROT_TLS1_1_CLIENT, TLS1_1_VERSION, TLS1_1_VERSION, SEC_E_OK, SP_PROT_TLS1_1_CLIENT},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.tlsSetting);
        Pair pair;
        std::string received;
        pair.Serve([&](int fd) {
            ServerEnd server(fd, Cert("server"), Key("server"), c.serverMin, c.serverMax);
            if (server.Handshake()) received = server.Read(6);
        });
        Client client;
        ASSERT_EQ(client.Handshake(pair.client(), "localhost", c.tlsSetting), c.expected);
        if (c.expected != SEC_E_OK) continue;
        SecPkgContext_ConnectionInfo info;
        ASSERT_EQ(client.channel.QueryConnectionInfo(&info), SEC_E_OK);
        EXPECT_EQ(info.dwProtocol, c.protocol);
        // Data flows both ways at every version, including the old CBC ones.
        ASSERT_EQ(client.SendText("QUIT\r\n"), SEC_E_OK);
        pair.Join();
        EXPECT_EQ(received, "QUIT\r\n");
    }
}

TEST_F(TlsChannelTest, ConnectionFactsDescribeTheNegotiatedSuite) {
    Pair pair;
    pair.Serve([&](int fd) {
        ServerEnd server(fd, Cert("server"), Key("server"), TLS1_3_VERSION, TLS1_3_VERSION);
        SSL_set_ciphersuites(server.ssl(), "TLS_AES_256_GCM_SHA384");
        if (server.Handshake()) server.Read(1);
    });
    Client client;
    ASSERT_EQ(client.Handshake(pair.client(), "localhost"), SEC_E_OK);
    SecPkgContext_ConnectionInfo info;
    ASSERT_EQ(client.channel.QueryConnectionInfo(&info), SEC_E_OK);
    EXPECT_EQ(info.dwProtocol, SP_PROT_TLS1_3_CLIENT);
    EXPECT_EQ(info.aiCipher, CALG_AES_256);
    EXPECT_EQ(info.dwCipherStrength, 256u);
    EXPECT_EQ(info.aiHash, CALG_SHA_384);
    EXPECT_EQ(info.aiExch, CALG_ECDH_EPHEM);
    EXPECT_GT(info.dwExchStrength, 0u);
    EXPECT_EQ(TlsReport(info).rfind("    TLS ver: TLS v1.3\r\n TLS Cipher: AES 256-bit\r\n   TLS Hash: SHA-384\r\n", 0),
              0u);
}

TEST(TlsCredentials, RowsOfTheTlsSetting) {
    const uint32_t kOld = SP_PROT_PCT1_CLIENT | SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT;
    struct Row {
        int setting;
        bool newer;
        uint32_t enabled;
        uint32_t disabled;
    } rows[] = {
        {SP_PROT_TLS1_0_CLIENT, false, SP_PROT_TLS1_0_CLIENT, 0},
        {SP_PROT_TLS1_1_CLIENT, false, SP_PROT_TLS1_1_CLIENT, 0},
        {SP_PROT_TLS1_2_CLIENT, false, SP_PROT_TLS1_2_CLIENT, 0},
        {SP_PROT_SSL3_CLIENT, false, SP_PROT_SSL3_CLIENT, 0},
        {SP_PROT_TLS1_3_CLIENT, true, 0,
         kOld | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT},
        {-1, false, SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT, 0},
        {0, true, 0, kOld},
        {SP_PROT_SSL2_CLIENT, true, 0, kOld},
        {SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT, true, 0, kOld},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setting);
        for (bool ignore : {false, true}) {
            CTlsCredentials c;
            c.Describe(r.setting, ignore);
            EXPECT_EQ(c.m_newerForm, r.newer);
            EXPECT_EQ(c.m_older.dwVersion, SCHANNEL_CRED_VERSION);
            EXPECT_EQ(c.m_newer.dwVersion, SCH_CREDENTIALS_VERSION);
            uint32_t validation = ignore ? SCH_CRED_MANUAL_CRED_VALIDATION : SCH_CRED_AUTO_CRED_VALIDATION;
            EXPECT_EQ(c.m_older.dwFlags, validation);
            EXPECT_EQ(c.m_newer.dwFlags, validation);
            if (r.newer) {
                ASSERT_EQ(c.m_newer.cTlsParameters, 1u);
                EXPECT_EQ(c.m_newer.pTlsParameters->grbitDisabledProtocols, r.disabled);
            } else {
                EXPECT_EQ(c.m_older.grbitEnabledProtocols, r.enabled);
            }
            EXPECT_EQ(c.m_clientCertificate, nullptr);
        }
    }
}

TEST(TlsCredentials, Ssl3IsRefusedWithAClearReason) {
    CTlsCredentials c;
    c.Describe(SP_PROT_SSL3_CLIENT, false);
    SECURITY_STATUS status = c.Acquire();
    EXPECT_EQ(status, SEC_E_ALGORITHM_MISMATCH);
    EXPECT_FALSE(c.m_handle.IsSet());
    EXPECT_NE(SecurityStatusText(static_cast<uint32_t>(status)).find("SSL 3.0"), std::string::npos);
}

TEST(TlsChannelBase, WithoutATransportNothingIsSentOrReceived) {
    CTlsChannel channel;
    uint8_t byte = 0;
    uint32_t count = 7;
    EXPECT_EQ(channel.SendRaw(&byte, 1), E_NOTIMPL_STATUS);
    EXPECT_EQ(channel.ReceiveRaw(&byte, 1, &count), E_NOTIMPL_STATUS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(channel.ClientHandshake("localhost"), SEC_E_NO_CREDENTIALS);
}

}  // namespace
