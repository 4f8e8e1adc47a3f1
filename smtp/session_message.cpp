// A transaction's content on the connection, a composed message's or a message file's:
// through the one stuffer, dot-stuffed for DATA or with only its line ends made CR LF for
// BDAT chunks, whatever pieces it comes in.
#include <string>
#include <utility>

#include "mime/message.h"
#include "mime/writer.h"
#include "platform/errors.h"
#include "smtp/data_stuffer.h"
#include "smtp/session.h"

namespace {

// Gathers the many small pieces so that a short message, with its end, leaves in one
// write; pieces as large as the buffer go out as they come. Each piece passes the one
// stuffer first, which carries a line start from one piece to the next, so the pieces may
// be cut anywhere. With chunks, every buffer sent is one BDAT chunk.
class CContentWriter : public CMessageSink {
public:
    CContentWriter(CSmtpConnection& connection, bool chunked, size_t bufferSize)
        : m_connection(connection),
          m_chunked(chunked),
          m_bufferSize(bufferSize),
          m_stuffer(chunked ? CDataStuffer::Mode::LineEndsOnly : CDataStuffer::Mode::DotStuffed) {
        m_buffer.reserve(bufferSize);
    }
    void Write(const char* data, size_t length) override {
        m_piece.clear();
        m_stuffer.Feed(data, length, m_piece);
        if (m_buffer.size() + m_piece.size() <= m_bufferSize) {
            m_buffer += m_piece;
            return;
        }
        Flush();
        if (m_piece.size() >= m_bufferSize) Send(m_piece);
        else m_buffer += m_piece;
    }
    using CMessageSink::Write;

    // What is still gathered with the end of the content, for the caller to send itself:
    // for DATA ending in the end-of-data line, for BDAT the last chunk's bytes.
    std::string Finish() {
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
        if (m_chunked) {
            m_connection.SendChunk(bytes);
            return;
        }
        try {
            m_connection.Send(bytes.data(), bytes.size());
        } catch (const CWSocketException& e) {
            throw SocketFailure(e);
        }
    }

    CSmtpConnection& m_connection;
    bool m_chunked;
    size_t m_bufferSize;
    CDataStuffer m_stuffer;
    std::string m_piece;  // the stuffed bytes of the latest piece
    std::string m_buffer;
};

}  // namespace

std::optional<std::string> CSmtpConnection::WriteContent(const MailJob& job, bool chunked) {
    CContentWriter writer(*this, chunked, m_contentBufferSize);
    if (job.message) {
        WriteMessageText(*job.message, writer);
        // The end of a composed text always follows a line end of its own: a text that
        // ends its last line goes out with an empty line after it.
        writer.Write("\r\n", 2);
        return writer.Finish();
    }
    // A message file in blocks with constant memory; one that already ends its last
    // line gets no extra empty line.
    std::vector<char> input(job.chunkSize);
    uint64_t count = 0;
    for (;;) {
        size_t got = 0;
        if (!m_messageFile.Read(input.data(), job.chunkSize, got)) throw SystemFailure(GetLastErrorNum());
        if (got > 0) {
            count += got;
            if (!OnDataProgress(count, m_messageFileSize)) return std::nullopt;
            writer.Write(input.data(), got);
        }
        if (got < job.chunkSize) break;
    }
    m_messageFile.Close();
    return writer.Finish();
}

void CSmtpConnection::SendMessage(CMailMessage& message) {
    MailJob job;
    job.message = &message;
    OpenTransaction(job);
    CompleteTransaction(job, false);
}
