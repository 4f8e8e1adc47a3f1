// The transaction for a composed message: the writer's bytes go onto the connection
// through the one DATA stuffer, whatever pieces the writer hands over.
#include <string>
#include <utility>

#include "mime/message.h"
#include "mime/writer.h"
#include "smtp/data_stuffer.h"
#include "smtp/session.h"

namespace {

// Gathers the writer's many small pieces so that a short message, with its end-of-data
// line, leaves in one write; pieces as large as the buffer go out as they come. Each
// piece passes the one stuffer first, which carries a line start from one piece to the
// next, so the pieces may be cut anywhere.
class CConnectionSink : public CMessageSink {
public:
    static constexpr size_t kBufferSize = 64 * 1024;

    explicit CConnectionSink(CSmtpConnection& connection) : m_connection(connection) {
        m_buffer.reserve(kBufferSize);
    }
    void Write(const char* data, size_t length) override {
        m_piece.clear();
        m_stuffer.Feed(data, length, m_piece);
        if (m_buffer.size() + m_piece.size() <= kBufferSize) {
            m_buffer += m_piece;
            return;
        }
        Flush();
        if (m_piece.size() >= kBufferSize) Send(m_piece);
        else m_buffer += m_piece;
    }
    using CMessageSink::Write;

    // What is still gathered, then the end of the data, for the caller to send itself.
    std::string Finish() {
        // The end-of-data line always follows a line end of its own: a text that ends its
        // last line goes out with an empty line after it.
        m_stuffer.Feed("\r\n", 2, m_buffer);
        m_stuffer.Finish(m_buffer);
        return std::exchange(m_buffer, std::string());
    }

private:
    void Flush() {
        if (m_buffer.empty()) return;
        Send(m_buffer);
        m_buffer.clear();
    }
    void Send(const std::string& bytes) {
        try {
            m_connection.Send(bytes.data(), bytes.size());
        } catch (const CWSocketException& e) {
            throw SocketFailure(e);
        }
    }

    CSmtpConnection& m_connection;
    CDataStuffer m_stuffer;
    std::string m_piece;  // the stuffed bytes of the latest piece
    std::string m_buffer;
};

}  // namespace

void CSmtpConnection::SendMessage(CMailMessage& message) {
    MailFrom(message.EnvelopeSender());
    for (int kind : {kRecipientTo, kRecipientCc, kRecipientBcc}) {
        for (int i = 0; i < message.RecipientCount(kind); ++i)
            RcptTo(message.RecipientAt(i, kind)->m_address);
    }
    Data();
    CConnectionSink sink(*this);
    WriteMessageText(message, sink);
    // A short message's text and its end-of-data line leave in one write.
    SendDataEnd(sink.Finish());
}
