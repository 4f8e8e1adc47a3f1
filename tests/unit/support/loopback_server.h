// A one-connection scripted server on a free loopback port, for tests of the socket
// layer and the SMTP session over a real TCP connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    struct Step {
        enum Kind { Send, ExpectLine, ReadData, Sleep, Close } kind;
        std::string text;  // Send: bytes; ExpectLine: the line is recorded
        int ms = 0;
    };

    static Step Send(std::string s) { return {Step::Send, std::move(s), 0}; }
    static Step Line() { return {Step::ExpectLine, {}, 0}; }
    static Step Data() { return {Step::ReadData, {}, 0}; }
    static Step Sleep(int ms) { return {Step::Sleep, {}, ms}; }
    static Step Close() { return {Step::Close, {}, 0}; }

    // A greeting and, for each reply, a line read before it is sent.
    static std::vector<Step> Dialogue(const std::vector<std::string>& replies,
                                      std::string greeting = "220 test ready\r\n") {
        std::vector<Step> steps{Send(std::move(greeting))};
        for (const std::string& r : replies) {
            steps.push_back(Line());
            steps.push_back(Send(r));
        }
        return steps;
    }

    explicit LoopbackServer(std::vector<Step> steps, const char* address = "127.0.0.1")
        : m_steps(std::move(steps)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = 0;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }

    ~LoopbackServer() {
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }

    unsigned Port() const { return m_port; }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // Everything the client sent, and the command lines read by ExpectLine steps.
    std::string Received() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_received;
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }
    std::string Body(size_t i = 0) {
        std::lock_guard<std::mutex> g(m_mutex);
        return i < m_data.size() ? m_data[i] : std::string();
    }
    // The client's address as the server saw it.
    std::string PeerAddress() const { return m_peer; }
    unsigned PeerPort() const { return m_peerPort; }

private:
    bool Fill(int fd) {
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        std::lock_guard<std::mutex> g(m_mutex);
        m_received.append(buf, static_cast<size_t>(n));
        m_pending.append(buf, static_cast<size_t>(n));
        return true;
    }

    void Run() {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept(m_listen, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0) return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        m_peer = text;
        m_peerPort = ntohs(peer.sin_port);
        timeval limit{5, 0};  // a test that goes wrong must not hang
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        for (const Step& s : m_steps) {
            bool ok = true;
            switch (s.kind) {
                case Step::Send: ::send(fd, s.text.data(), s.text.size(), MSG_NOSIGNAL); break;
                case Step::ExpectLine: {
                    size_t pos;
                    while ((pos = m_pending.find("\r\n")) == std::string::npos && (ok = Fill(fd))) {
                    }
                    if (!ok) break;
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_lines.push_back(m_pending.substr(0, pos));
                    m_pending.erase(0, pos + 2);
                    break;
                }
                case Step::ReadData: {
                    size_t pos;
                    while ((pos = m_pending.find("\r\n.\r\n")) == std::string::npos && (ok = Fill(fd))) {
                    }
                    if (!ok) break;
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_data.push_back(m_pending.substr(0, pos + 5));
                    m_pending.erase(0, pos + 5);
                    break;
                }
                case Step::Sleep: std::this_thread::sleep_for(std::chrono::milliseconds(s.ms)); break;
                case Step::Close: ok = false; break;
            }
            if (!ok) break;
        }
        // Keep reading until the client is done, so its last sends do not fail.
        if (m_steps.empty() || m_steps.back().kind != Step::Close) {
            timeval tv{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            while (Fill(fd)) {
            }
        }
        ::close(fd);
    }

    std::vector<Step> m_steps;
    int m_listen = -1;
    unsigned m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_received, m_pending;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_data;
    std::string m_peer;
    unsigned m_peerPort = 0;
};
