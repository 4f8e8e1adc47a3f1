// What sending a run's transactions needs of an open connection, so that the split and
// reset rules of the send driver run against a stand-in as well as against the session.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "smtp/session.h"

class CMailMessage;

class CMailTransport {
public:
    virtual ~CMailTransport() = default;
    // Each is one step of CSmtpConnection, failing as that step does.
    virtual void SendMessage(CMailMessage& message) = 0;
    virtual void SendEmlFile(const std::string& path, const std::vector<std::string>& recipients,
                             const std::string& sender, size_t chunkSize) = 0;
    virtual void Reset() = 0;
    virtual std::string LastResponse() const = 0;
};

// The transport of a real run: the session itself.
class CSessionTransport : public CMailTransport {
public:
    explicit CSessionTransport(CSmtpConnection& connection) : m_connection(connection) {}
    void SendMessage(CMailMessage& message) override { m_connection.SendMessage(message); }
    void SendEmlFile(const std::string& path, const std::vector<std::string>& recipients,
                     const std::string& sender, size_t chunkSize) override {
        m_connection.SendEmlFile(path, recipients, sender, chunkSize);
    }
    void Reset() override { m_connection.Reset(); }
    std::string LastResponse() const override { return m_connection.LastResponse(); }

private:
    CSmtpConnection& m_connection;
};
