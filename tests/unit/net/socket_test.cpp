#include "net/socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/loopback_server.h"
#include "platform/errors.h"

namespace {

using S = LoopbackServer;

unsigned ClosedPort() {
    // A port that was free a moment ago: bind, read it, close.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int ConnectError(const std::string& host, unsigned port, const std::string& bind = "") {
    CTcpSocket s;
    s.SetBindAddress(bind);
    try {
        s.Connect(host, port);
    } catch (const CWSocketException& e) {
        return e.Error();
    }
    return 0;
}

TEST(TcpSocket, ExchangesBytesAndSeesTheEndOfTheStream) {
    S server({S::Send("hello\r\n"), S::Line(), S::Close()});
    CTcpSocket s;
    s.Connect("127.0.0.1", server.Port());
    EXPECT_NE(s.GetHandle(), CTcpSocket::kInvalid);
    ASSERT_TRUE(s.IsReadable(5000));
    char buf[64];
    int n = s.Receive(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "hello\r\n");
    const std::string line = "ping\r\n";
    EXPECT_EQ(s.Send(line.data(), line.size()), static_cast<int>(line.size()));
    server.Join();
    EXPECT_EQ(server.Lines().at(0), "ping");
    // After the peer closed: readable, and the next receive gives 0.
    EXPECT_TRUE(s.IsReadable(5000));
    EXPECT_EQ(s.Receive(buf, sizeof buf), 0);
}

TEST(TcpSocket, IsReadableWithZeroWaitReturnsAtOnce) {
    S server({S::Sleep(300), S::Send("x")});
    CTcpSocket s;
    s.Connect("127.0.0.1", server.Port());
    EXPECT_FALSE(s.IsReadable(0));
    EXPECT_FALSE(s.IsReadable(50));
    EXPECT_TRUE(s.IsReadable(5000));
}

TEST(TcpSocket, FailuresCarryTheSocketNumbers) {
    EXPECT_EQ(ConnectError("127.0.0.1", ClosedPort()), WSAECONNREFUSED);
    // A literal address that no local interface owns cannot be bound.
    S server({});
    EXPECT_EQ(ConnectError("127.0.0.1", server.Port(), "192.0.2.1"), WSAEADDRNOTAVAIL);
}

TEST(TcpSocket, UnknownHostGivesAResolverNumber) {
    int e = ConnectError("no-such-host.invalid", 25);
    EXPECT_GE(e, WSAHOST_NOT_FOUND);
    EXPECT_LE(e, WSANO_DATA);
    EXPECT_FALSE(SystemErrorText(e).empty());
}

TEST(TcpSocket, IPv6OnlyLiteralFailsForTheIPv4Session) {
    int e = ConnectError("::1", 25);
    EXPECT_GE(e, WSAHOST_NOT_FOUND);
    EXPECT_LE(e, WSANO_DATA);
}

TEST(TcpSocket, ANumericBindAddressRestrictsTheServerToItsFamily) {
    // With any family allowed, the local address decides: neither literal has an
    // address of the other family, so resolving the server fails.
    const struct {
        const char* server;
        const char* bind;
    } cases[] = {{"127.0.0.1", "::1"}, {"::1", "127.0.0.1"}, {"127.0.0.1", "[::1]"}};
    for (const auto& c : cases) {
        CTcpSocket s;
        s.SetBindAddress(c.bind);
        int e = 0;
        try {
            s.Connect(c.server, 25, SOCK_STREAM, AF_UNSPEC);
        } catch (const CWSocketException& x) {
            e = x.Error();
        }
        EXPECT_GE(e, WSAHOST_NOT_FOUND) << c.server << " from " << c.bind;
        EXPECT_LE(e, WSANO_DATA) << c.server << " from " << c.bind;
    }
}

TEST(TcpSocket, BindAddressGetsAnEphemeralPortSoRepeatedRunsWork) {
    for (int run = 0; run < 2; ++run) {
        S server({S::Send("220 hi\r\n")});
        CTcpSocket s;
        s.SetBindAddress("127.0.0.2");
        s.Connect("127.0.0.1", server.Port());
        ASSERT_TRUE(s.IsReadable(5000));
        s.Close();
        server.Join();
        EXPECT_EQ(server.PeerAddress(), "127.0.0.2");
        EXPECT_NE(server.PeerPort(), server.Port());
    }
}

TEST(TcpSocket, SendToAPeerThatStopsReadingTimesOut) {
    // The server accepts and then sleeps without reading until the client gave up.
    S server({S::Sleep(1500)});
    CTcpSocket s;
    s.SetTimeout(300);
    s.Connect("127.0.0.1", server.Port());
    const std::string block(1 << 20, 'x');
    int error = 0;
    try {
        for (int i = 0; i < 64; ++i) {
            size_t done = 0;
            while (done < block.size()) done += static_cast<size_t>(s.Send(block.data() + done, block.size() - done));
        }
    } catch (const CWSocketException& e) {
        error = e.Error();
    }
    EXPECT_EQ(error, WSAETIMEDOUT);
    s.Close();
    server.Join();
}

TEST(TcpSocket, ConnectToAnAddressThatNeverAnswersTimesOut) {
    // A listening socket with a full backlog leaves further connects unanswered.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const unsigned port = ntohs(a.sin_port);
    std::vector<std::unique_ptr<CTcpSocket>> fillers;
    int error = 0;
    for (int i = 0; i < 8 && error == 0; ++i) {
        auto s = std::make_unique<CTcpSocket>();
        s->SetTimeout(300);
        try {
            s->Connect("127.0.0.1", port);
        } catch (const CWSocketException& e) {
            error = e.Error();
        }
        fillers.push_back(std::move(s));
    }
    ::close(listener);
    EXPECT_EQ(error, WSAETIMEDOUT);
}

TEST(TcpSocket, CloseIsIdempotentAndSendOnClosedSocketThrows) {
    CTcpSocket s;
    s.Close();
    s.Close();
    EXPECT_EQ(s.GetHandle(), CTcpSocket::kInvalid);
    EXPECT_THROW(s.Send("x", 1), CWSocketException);
}

TEST(WSocketException, MessageFitsTheBuffer) {
    CWSocketException e(WSAECONNREFUSED);
    char small[8];
    EXPECT_TRUE(e.GetErrorMessage(small, sizeof small));
    EXPECT_EQ(std::string(small).size(), 7u);
    char none[8] = "x";
    EXPECT_FALSE(CWSocketException(0).GetErrorMessage(none, sizeof none));
    EXPECT_EQ(none[0], '\0');
}

}  // namespace
