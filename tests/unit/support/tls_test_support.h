// Test helpers for the TLS unit tests: a small PKI made with the openssl command, and
// a real OpenSSL server end driven on a thread over one end of a socketpair.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace tlstest {

// Certificates under a fresh temporary directory: a CA, server certificates it signed
// (for localhost and 127.0.0.1, for another name, with only an SGC usage, with only
// client usage), and a self-signed one.
class TestPki {
public:
    TestPki() {
        char pattern[] = "/tmp/tls_unit_XXXXXX";
        dir_ = mkdtemp(pattern);
        std::ofstream(dir_ + "/make.sh") << R"(set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=Unit Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
leaf() { # name san eku
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
  printf 'subjectAltName=%s\nextendedKeyUsage=%s\nbasicConstraints=CA:FALSE\n' "$2" "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" -days 2 \
    -extfile "$1.ext" 2>/dev/null
}
leaf server "DNS:localhost,IP:127.0.0.1" serverAuth
leaf other "DNS:other.example" serverAuth
leaf sgc "DNS:localhost" 2.16.840.1.113730.4.1
leaf client "DNS:localhost" clientAuth
key self.key
openssl req -x509 -new -key self.key -out self.pem -days 2 -subj "/CN=localhost" \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1
)";
        ok_ = std::system(("sh " + dir_ + "/make.sh " + dir_ + " >/dev/null").c_str()) == 0;
    }
    ~TestPki() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool Ok() const { return ok_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    bool ok_ = false;
};

// The server end of one TLS connection over a socket, with memory BIOs so that the test
// decides how its bytes go out: in fragments, held back and joined, or not at all.
class ServerEnd {
public:
    ServerEnd(int fd, const std::string& cert, const std::string& key, int minVersion = 0, int maxVersion = 0)
        : fd_(fd) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        // Old versions need the lowest security level on the server too.
        if (minVersion && minVersion < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx_, 0);
        SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
        if (minVersion) SSL_CTX_set_min_proto_version(ctx_, minVersion);
        if (maxVersion) SSL_CTX_set_max_proto_version(ctx_, maxVersion);
        ssl_ = SSL_new(ctx_);
        rbio_ = BIO_new(BIO_s_mem());
        wbio_ = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(rbio_, -1);
        SSL_set_bio(ssl_, rbio_, wbio_);
        SSL_set_accept_state(ssl_);
    }
    ~ServerEnd() {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
        ERR_clear_error();
    }

    size_t fragment = 0;  // 0: each flush goes out in one write
    bool hold = false;    // true: Flush keeps the bytes until Release

    // Bytes from the client into the engine; false on end of stream or after 5 s.
    bool Pull() {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, 5000) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        BIO_write(rbio_, buf, static_cast<int>(n));
        return true;
    }

    void Flush() {
        char buf[4096];
        int n;
        while ((n = BIO_read(wbio_, buf, sizeof buf)) > 0) held_.append(buf, static_cast<size_t>(n));
        if (!hold) Release();
    }

    void Release() {
        hold = false;
        size_t step = fragment ? fragment : held_.size();
        for (size_t off = 0; off < held_.size(); off += step) {
            size_t len = std::min(step, held_.size() - off);
            if (send(fd_, held_.data() + off, len, MSG_NOSIGNAL) < 0) break;
            // Separate segments: the client must see them in separate reads.
            if (fragment) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        held_.clear();
    }

    // holdLast: the final handshake flight waits for Release, so that application data
    // written next travels in the same segment.
    bool Handshake(bool holdLast = false) {
        for (;;) {
            int rc = SSL_do_handshake(ssl_);
            if (rc == 1 && holdLast) hold = true;
            Flush();
            if (rc == 1) return true;
            if (SSL_get_error(ssl_, rc) != SSL_ERROR_WANT_READ) return false;
            if (!Pull()) return false;
        }
    }

    void Write(const std::string& text) {
        SSL_write(ssl_, text.data(), static_cast<int>(text.size()));
        Flush();
    }

    // Reads until `length` plaintext bytes arrived (or the peer stops).
    std::string Read(size_t length) {
        std::string out;
        char buf[16384];
        while (out.size() < length) {
            int n = SSL_read(ssl_, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<size_t>(n));
                continue;
            }
            Flush();
            if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ || !Pull()) break;
        }
        return out;
    }

    void CloseNotify() {
        SSL_shutdown(ssl_);
        Flush();
    }

    SSL* ssl() { return ssl_; }
    int fd() const { return fd_; }

private:
    int fd_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* rbio_ = nullptr;
    BIO* wbio_ = nullptr;
    std::string held_;
};

// A connected socketpair; the client end stays with the test, the server end goes to a
// thread running `script`, which closes it when done.
class Pair {
public:
    Pair() {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pair() {
        // Wakes a server still waiting for the client.
        if (fds_[0] >= 0) shutdown(fds_[0], SHUT_RDWR);
        Join();
        if (fds_[0] >= 0) close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    int client() const { return fds_[0]; }
    void Serve(std::function<void(int fd)> script) {
        server_ = std::thread([this, script] {
            script(fds_[1]);
            shutdown(fds_[1], SHUT_RDWR);
        });
    }
    void Join() {
        if (server_.joinable()) server_.join();
    }

private:
    int fds_[2] = {-1, -1};
    std::thread server_;
};

}  // namespace tlstest
