// The transaction for a composed message: the writer's text goes straight onto the
// connection, dot-stuffed piece by piece.
#include "mime/message.h"
#include "smtp/session.h"
#include "smtp/writer.h"

namespace {

class CConnectionSink : public CMessageSink {
public:
    explicit CConnectionSink(CSmtpConnection& connection) : m_connection(connection) {}
    void Write(const char* data, size_t length) override {
        try {
            m_connection.Send(data, length);
        } catch (const CWSocketException& e) {
            throw CMyException(SystemErrorCode(static_cast<uint32_t>(e.Error())), "");
        }
    }
    bool DotStuff() const override { return true; }
    using CMessageSink::Write;

private:
    CSmtpConnection& m_connection;
};

}  // namespace

void CSmtpConnection::SendMessage(CMailMessage& message) {
    MailFrom(message.m_from.m_address);
    for (int kind : {kRecipientTo, kRecipientCc, kRecipientBcc}) {
        for (int i = 0; i < message.RecipientCount(kind); ++i)
            RcptTo(message.RecipientAt(i, kind)->m_address);
    }
    Data();
    CConnectionSink sink(*this);
    WriteMessageText(message, sink);
    EndOfData();
}
