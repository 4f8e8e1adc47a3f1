// The transaction for a composed message: the writer's text goes straight onto the
// connection, dot-stuffed piece by piece.
#include <string>
#include <utility>

#include "mime/message.h"
#include "smtp/session.h"
#include "smtp/writer.h"

namespace {

// Gathers the writer's many small pieces so that a short message, with its end-of-data
// line, leaves in one write; pieces as large as the buffer go out as they come.
class CConnectionSink : public CMessageSink {
public:
    static constexpr size_t kBufferSize = 64 * 1024;

    explicit CConnectionSink(CSmtpConnection& connection) : m_connection(connection) {
        m_buffer.reserve(kBufferSize);
    }
    void Write(const char* data, size_t length) override {
        if (m_buffer.size() + length <= kBufferSize) {
            m_buffer.append(data, length);
            return;
        }
        Flush();
        if (length >= kBufferSize) Send(data, length);
        else m_buffer.append(data, length);
    }
    bool DotStuff() const override { return true; }
    using CMessageSink::Write;

    void Flush() {
        if (m_buffer.empty()) return;
        Send(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    // What is still gathered, for the caller to send itself.
    std::string TakeBuffered() { return std::exchange(m_buffer, std::string()); }

private:
    void Send(const char* data, size_t length) {
        try {
            m_connection.Send(data, length);
        } catch (const CWSocketException& e) {
            throw SocketFailure(e);
        }
    }

    CSmtpConnection& m_connection;
    std::string m_buffer;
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
    // A short message's text and its end-of-data line leave in one write.
    EndOfData(sink.TakeBuffered());
}
