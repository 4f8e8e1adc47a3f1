// An SMTP session whose server is scripted in the test's own thread over a socket pair:
// right before each reply read, the next scripted reply goes into the peer's end.
// Bytes the test sends itself between calls arrive before the next command instead.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "smtp/session.h"
#include "support/socket_pair.h"

struct PeerReply {
    // Implicit, so that a table of replies reads as the replies themselves.
    PeerReply(const char* bytes) : bytes(bytes) {}
    PeerReply(std::string bytes, bool hangUp) : bytes(std::move(bytes)), hangUp(hangUp) {}
    std::string bytes;
    bool hangUp = false;  // the server closes after these bytes
};

// The server sends what is given (maybe nothing) and closes.
inline PeerReply HangUp(std::string before = std::string()) { return PeerReply(std::move(before), true); }

class PairSession : public CSmtpConnection {
public:
    // After the last scripted reply the server stays silent: reads time out.
    explicit PairSession(std::vector<PeerReply> replies) : m_replies(std::move(replies)) {}

    // Greeting onwards, as Connect after its TCP connect.
    void Open(int method, const std::string& user = std::string(), const std::string& password = std::string()) {
        ConnectAdopted(m_pair.TakeClientEnd(), "mail.test", method, user, password, 25, false);
    }
    SocketPair& Peer() { return m_pair; }
    using CSmtpConnection::SetContentBufferSize;
    // Everything the session has written so far.
    const std::string& Sent() { return m_pair.Received(); }
    size_t RepliesLeft() const { return m_replies.size() - m_next; }

    bool ReceiveReply(std::string& text) override {
        if (m_next < m_replies.size()) {
            const PeerReply& reply = m_replies[m_next++];
            if (!reply.bytes.empty()) m_pair.Send(reply.bytes);
            if (reply.hangUp) m_pair.ClosePeerEnd();
        }
        return CSmtpConnection::ReceiveReply(text);
    }

private:
    SocketPair m_pair;
    std::vector<PeerReply> m_replies;
    size_t m_next = 0;
};
