// What sending a run's transactions needs of an open connection, so that the split and
// reset rules of the send driver run against a stand-in as well as against the session.
#pragma once

#include <string>

#include "smtp/session.h"

class CMailTransport {
public:
    virtual ~CMailTransport() = default;
    // The steps of one transaction, failing as CSmtpConnection's do. Open writes (or only
    // checks) its opening; a transport that pipelines sends it with what the transaction
    // before still holds. EndHeld reads that transaction's outcome. Complete reads the
    // opening's replies and sends the content; with holdEnd a transport may keep the end
    // back for the next Open and return true: the outcome then comes from EndHeld.
    virtual void Open(const MailJob& job) = 0;
    virtual void EndHeld() = 0;
    virtual bool Complete(const MailJob& job, bool holdEnd) = 0;
    // After a failed transaction, before the next one's content.
    virtual void Reset() = 0;
    virtual std::string LastResponse() const = 0;
};

// The transport of a real run: the session itself.
class CSessionTransport : public CMailTransport {
public:
    explicit CSessionTransport(CSmtpConnection& connection) : m_connection(connection) {}
    void Open(const MailJob& job) override { m_connection.OpenTransaction(job); }
    void EndHeld() override { m_connection.EndHeldTransaction(); }
    bool Complete(const MailJob& job, bool holdEnd) override {
        return m_connection.CompleteTransaction(job, holdEnd);
    }
    void Reset() override { m_connection.ResetTransaction(); }
    std::string LastResponse() const override { return m_connection.LastResponse(); }

private:
    CSmtpConnection& m_connection;
};
