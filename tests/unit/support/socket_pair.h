// Two connected stream sockets in one process: the code under test adopts one end, the
// test plays the peer on the other, in the same thread. Writes are small enough for the
// kernel to buffer, so neither side has to wait for the other.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

class SocketPair {
public:
    SocketPair() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, m_ends) != 0)
            throw std::runtime_error("socketpair failed");
    }
    ~SocketPair() {
        for (int end : m_ends)
            if (end >= 0) ::close(end);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    // The end for the code under test; whoever takes it closes it.
    int TakeClientEnd() {
        const int end = m_ends[0];
        m_ends[0] = -1;
        return end;
    }

    // The peer's bytes, written whole.
    void Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_ends[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("socket pair: peer send failed");
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Everything the client has written so far, without waiting for more; it is also
    // kept in Received().
    std::string Drain() {
        std::string got;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_ends[1], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        m_received += got;
        return got;
    }
    const std::string& Received() {
        Drain();
        return m_received;
    }

    // The peer hangs up: the client's next read sees the end of the stream.
    void ClosePeerEnd() {
        Drain();
        if (m_ends[1] >= 0) ::close(m_ends[1]);
        m_ends[1] = -1;
    }

private:
    int m_ends[2] = {-1, -1};
    std::string m_received;
};
