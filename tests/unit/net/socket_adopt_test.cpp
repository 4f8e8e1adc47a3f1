#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>

#include "net/socket.h"
#include "support/socket_pair.h"

namespace {

bool IsOpen(int handle) { return ::fcntl(handle, F_GETFD) != -1; }

TEST(TcpSocketAdopt, AnAdoptedDescriptorCarriesTheExchangeAndIsClosedWithTheSocket) {
    SocketPair pair;
    const int handle = pair.TakeClientEnd();
    {
        CTcpSocket s;
        s.Adopt(handle);
        EXPECT_EQ(s.GetHandle(), handle);
        pair.Send("220 hi\r\n");
        ASSERT_TRUE(s.IsReadable(1000));
        char buffer[64];
        const int n = s.Receive(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "220 hi\r\n");
        EXPECT_EQ(s.Send("QUIT\r\n", 6), 6);
        EXPECT_EQ(pair.Drain(), "QUIT\r\n");
    }
    EXPECT_FALSE(IsOpen(handle));
}

TEST(TcpSocketAdopt, AdoptingClosesTheDescriptorHeldBefore) {
    SocketPair first, second;
    const int a = first.TakeClientEnd();
    const int b = second.TakeClientEnd();
    CTcpSocket s;
    s.Adopt(a);
    s.Adopt(a);  // the same one again is kept, not closed
    EXPECT_TRUE(IsOpen(a));
    s.Adopt(b);
    EXPECT_FALSE(IsOpen(a));
    EXPECT_EQ(s.GetHandle(), b);
    s.Close();
    EXPECT_EQ(s.GetHandle(), CTcpSocket::kInvalid);
    EXPECT_FALSE(IsOpen(b));
}

}  // namespace
