// A loopback SMTP server that takes any message and throws the data away, for timing
// mail clients without measuring a real server. With a certificate it offers STARTTLS.
//
// Usage: smtp_sink [CERT KEY]
// Listens on a free port of 127.0.0.1, prints the port on one line of standard output and
// serves, one thread per connection, until it is killed (SIGTERM ends it; nothing needs
// cleaning up). SMTP_SINK_REPLY_DELAY_MS=n holds every reply back n ms, as a server across
// a network would, while it goes on reading. SMTP_SINK_PIPELINING=1 and
// SMTP_SINK_CHUNKING=1 offer those extensions (BDAT chunks are read and dropped like DATA).
// When a connection ends, its round trips go to standard error as "round trips: n": the
// times the sink, having answered, waited for the client to go on (counted in the clear).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr size_t kBlockSize = 256 * 1024;
// A command line longer than this is cut in the middle: only its verb matters here.
constexpr size_t kMaxLine = 64 * 1024;
constexpr size_t kVerbLength = 8;
constexpr std::string_view kEndOfData = "\r\n.\r\n";

int gReplyDelayMs = 0;
bool gPipelining = false;
bool gChunking = false;

using Clock = std::chrono::steady_clock;

// Where the first end-of-data line in the bytes ends. Led by memchr on the dot: a dot is
// rare in encoded message text, and memchr runs several times faster than memmem, which
// would cost the sink as much CPU as the client spends sending.
std::optional<size_t> FindEndOfData(const char* data, size_t size) {
    // The dot sits two bytes in from either end of the terminator.
    for (size_t from = 2; from + 2 < size;) {
        const void* hit = std::memchr(data + from, '.', size - 2 - from);
        if (!hit) break;
        const size_t dot = static_cast<const char*>(hit) - data;
        if (std::string_view(data + dot - 2, kEndOfData.size()) == kEndOfData) return dot + 3;
        from = dot + 1;
    }
    return std::nullopt;
}

// Finds the end-of-data line in a stream fed block by block. The line may straddle
// blocks, so the last four bytes seen are kept.
class EndOfDataScan {
public:
    // The DATA command's own line end counts, so a message of no lines ends at once.
    EndOfDataScan() : m_tail("\r\n") {}

    // The offset in the block just past the terminator, if the block completes it.
    std::optional<size_t> Feed(const char* block, size_t size) {
        // A terminator that starts in the kept bytes ends within the block's first four.
        std::string seam = m_tail;
        seam.append(block, std::min(size, kEndOfData.size() - 1));
        if (auto end = FindEndOfData(seam.data(), seam.size())) return *end - m_tail.size();
        if (auto end = FindEndOfData(block, size)) return end;
        // Only the last bytes can start a terminator that the next block completes.
        const size_t keep = kEndOfData.size() - 1;
        const size_t take = std::min(size, keep);
        m_tail.append(block + size - take, take);
        if (m_tail.size() > keep) m_tail.erase(0, m_tail.size() - keep);
        return std::nullopt;
    }

private:
    std::string m_tail;
};

bool HasVerb(std::string_view line, std::string_view verb) {
    if (line.size() < verb.size()) return false;
    for (size_t i = 0; i < verb.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != verb[i]) return false;
    }
    return true;
}

// One client connection, plain or, after STARTTLS, TLS over the same socket.
class Session {
public:
    Session(int fd, SSL_CTX* tls)
        : m_fd(fd), m_tls(tls), m_block(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}
    ~Session() {
        if (m_ssl) {
            if (SSL_is_init_finished(m_ssl)) SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        close(m_fd);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Serve() {
        Dialogue();
        // Whatever is still held back reaches the client before the connection closes.
        FlushAll();
        std::fprintf(stderr, "round trips: %d\n", m_roundTrips);
    }

private:
    void Dialogue() {
        if (!Send("220 sink\r\n")) return;
        std::string line;
        while (NextLine(line)) {
            if (HasVerb(line, "DATA")) {
                if (!Send("354 go\r\n") || !DiscardData() || !Send("250 taken\r\n")) return;
            } else if (HasVerb(line, "BDAT ") && gChunking) {
                const char* size = line.c_str() + 5;
                char* end = nullptr;
                const unsigned long long n = std::strtoull(size, &end, 10);
                const bool last = HasVerb(std::string_view(end).substr(end[0] == ' ' ? 1 : 0), "LAST");
                if (end == size || !DiscardBytes(n) || !Send(last ? "250 taken\r\n" : "250 chunk\r\n")) return;
            } else if (HasVerb(line, "QUIT")) {
                Send("221 bye\r\n");
                return;
            } else if (HasVerb(line, "EHLO")) {
                std::string reply = "250-sink\r\n";
                if (m_tls && !m_ssl) reply += "250-STARTTLS\r\n";
                if (gPipelining) reply += "250-PIPELINING\r\n";
                if (gChunking) reply += "250-CHUNKING\r\n";
                if (!Send(reply + "250 8BITMIME\r\n")) return;
            } else if (HasVerb(line, "STARTTLS") && m_tls && !m_ssl) {
                if (!Send("220 go ahead\r\n") || !FlushAll() || !StartTls()) return;
            } else if (!Send("250 ok\r\n")) {
                return;
            }
        }
    }

    // Reads up to one block; 0 at the end of the stream or on any failure. Replies wait in
    // line until they are due, and go out while the sink waits for input.
    size_t Receive() {
        if (m_ssl) {
            // Through TLS, replies go before any read (records may already be buffered).
            if (!FlushAll()) return 0;
            size_t n = 0;
            return SSL_read_ex(m_ssl, m_block.get(), kBlockSize, &n) == 1 ? n : 0;
        }
        bool waited = false;
        const Clock::time_point start = Clock::now();
        for (;;) {
            if (!FlushDue()) return 0;
            pollfd p{m_fd, POLLIN, 0};
            int timeout = -1;
            if (!m_out.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_out.front().first - Clock::now());
                timeout = static_cast<int>(std::max<int64_t>(0, left.count()) + 1);
            }
            const int ready = poll(&p, 1, waited || !m_out.empty() ? timeout : 0);
            if (ready < 0 && errno != EINTR) return 0;
            if (ready <= 0) {
                waited = true;
                continue;
            }
            break;
        }
        // The client went on only once it had what the sink answered: a round trip. A
        // client that streams on (pipelined chunks) leaves no such pause.
        if (m_answered && waited &&
            Clock::now() - start >= std::chrono::milliseconds(gReplyDelayMs / 2)) {
            ++m_roundTrips;
        }
        for (;;) {
            const ssize_t n = recv(m_fd, m_block.get(), kBlockSize, 0);
            if (n >= 0) {
                m_answered = false;
                return static_cast<size_t>(n);
            }
            if (errno != EINTR) return 0;
        }
    }

    // Queues a reply; it leaves once the reply delay has passed.
    bool Send(std::string_view text) {
        m_answered = true;
        m_out.emplace_back(Clock::now() + std::chrono::milliseconds(gReplyDelayMs), std::string(text));
        return true;
    }

    bool Write(std::string_view text) {
        if (m_ssl) {
            size_t n = 0;
            return SSL_write_ex(m_ssl, text.data(), text.size(), &n) == 1;
        }
        while (!text.empty()) {
            const ssize_t n = send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Sends the replies that are due now, in one write.
    bool FlushDue() {
        std::string due;
        const Clock::time_point now = Clock::now();
        while (!m_out.empty() && m_out.front().first <= now) {
            due += m_out.front().second;
            m_out.pop_front();
        }
        return due.empty() || Write(due);
    }

    // Waits until every reply is due and sends them.
    bool FlushAll() {
        if (!m_out.empty()) std::this_thread::sleep_until(m_out.back().first);
        return FlushDue();
    }

    // Takes the next command line, without its CR LF, out of the pending input.
    bool NextLine(std::string& line) {
        size_t searchFrom = 0;
        for (;;) {
            const size_t end = m_pending.find("\r\n", searchFrom);
            if (end != std::string::npos) {
                line.assign(m_pending, 0, end);
                m_pending.erase(0, end + 2);
                return true;
            }
            if (m_pending.size() > kMaxLine) {
                // Keeps the verb and a CR that may start the line end.
                m_pending.erase(kVerbLength, m_pending.size() - kVerbLength - 1);
            }
            searchFrom = m_pending.empty() ? 0 : m_pending.size() - 1;
            const size_t n = Receive();
            if (n == 0) return false;
            m_pending.append(m_block.get(), n);
        }
    }

    // Reads and drops the message up to its end-of-data line; what follows stays pending.
    bool DiscardData() {
        EndOfDataScan scan;
        if (auto end = scan.Feed(m_pending.data(), m_pending.size())) {
            m_pending.erase(0, *end);
            return true;
        }
        for (;;) {
            const size_t n = Receive();
            if (n == 0) return false;
            if (auto end = scan.Feed(m_block.get(), n)) {
                m_pending.assign(m_block.get() + *end, n - *end);
                return true;
            }
        }
    }

    // Reads and drops a chunk of n bytes; what follows stays pending.
    bool DiscardBytes(unsigned long long n) {
        const size_t fromPending = static_cast<size_t>(std::min<unsigned long long>(n, m_pending.size()));
        m_pending.erase(0, fromPending);
        n -= fromPending;
        while (n > 0) {
            const size_t got = Receive();
            if (got == 0) return false;
            const size_t take = static_cast<size_t>(std::min<unsigned long long>(n, got));
            n -= take;
            if (take < got) m_pending.assign(m_block.get() + take, got - take);
        }
        return true;
    }

    bool StartTls() {
        // Input sent before the handshake must not be read as if it came through TLS.
        m_pending.clear();
        m_ssl = SSL_new(m_tls);
        if (m_ssl && SSL_set_fd(m_ssl, m_fd) == 1 && SSL_accept(m_ssl) == 1) return true;
        ERR_print_errors_fp(stderr);
        return false;
    }

    int m_fd;
    SSL_CTX* m_tls;
    SSL* m_ssl = nullptr;
    std::unique_ptr<char[]> m_block;
    std::string m_pending;
    std::deque<std::pair<Clock::time_point, std::string>> m_out;  // replies not yet due
    bool m_answered = false;  // replies were made since the last input
    int m_roundTrips = 0;
};

SSL_CTX* ServerTls(const char* cert, const char* key) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        ERR_print_errors_fp(stderr);
        return nullptr;
    }
    // Fewer, larger socket reads while the message streams in.
    SSL_CTX_set_read_ahead(ctx, 1);
    return ctx;
}

int Listen() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

unsigned BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: %s [CERT KEY]\n", argv[0]);
        return 2;
    }
    // A client that leaves early must not end the sink through a write on its socket.
    signal(SIGPIPE, SIG_IGN);
    if (const char* delay = std::getenv("SMTP_SINK_REPLY_DELAY_MS")) gReplyDelayMs = std::atoi(delay);
    if (const char* on = std::getenv("SMTP_SINK_PIPELINING")) gPipelining = std::atoi(on) != 0;
    if (const char* on = std::getenv("SMTP_SINK_CHUNKING")) gChunking = std::atoi(on) != 0;

    SSL_CTX* tls = nullptr;
    if (argc == 3 && !(tls = ServerTls(argv[1], argv[2]))) return 1;

    const int listener = Listen();
    const unsigned port = listener < 0 ? 0 : BoundPort(listener);
    if (port == 0) {
        std::perror("smtp_sink: listen");
        return 1;
    }
    std::printf("%u\n", port);
    std::fflush(stdout);

    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::perror("smtp_sink: accept");
            return 1;
        }
        // Like a real server: a reply never waits behind unacknowledged TLS tickets.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        try {
            std::thread([fd, tls] { Session(fd, tls).Serve(); }).detach();
        } catch (const std::system_error&) {
            close(fd);
        }
    }
}
