#include "smtp/eml.h"

#include <cstdint>

#include "mime/message.h"
#include "mime/writer.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "smtp/mail_exception.h"

namespace {

// A file holds the message's own bytes; a failed write throws CMyException with the
// system error.
class CFileSink : public CMessageSink {
public:
    explicit CFileSink(CFile& file) : m_file(file) {}
    void Write(const char* data, size_t length) override {
        if (!m_file.Write(data, length)) throw SystemFailure(GetLastErrorNum());
    }
    using CMessageSink::Write;

private:
    CFile& m_file;
};

}  // namespace

void SaveEml(CMailMessage& message, const std::string& path) {
    CFile file;
    // "-": standard output, which the console has left (MoveConsoleToStandardError).
    if (!(path == "-" ? file.OpenStandardOutput() : file.OpenWriteTruncate(path)))
        throw SystemFailure(GetLastErrorNum());
    CFileSink sink(file);
    WriteMessageText(message, sink);
    file.Close();
}
