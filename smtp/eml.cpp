#include "smtp/eml.h"

#include <cstdint>
#include <vector>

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

void CEmlMeasure::Feed(const char* data, size_t length) {
    m_out.clear();
    m_lineEnds.Feed(data, length, m_out);
    Count(m_out);
}

EmlFacts CEmlMeasure::Finish() {
    m_out.clear();
    m_lineEnds.EndLine(m_out);
    Count(m_out);
    return m_facts;
}

void CEmlMeasure::Count(const std::string& text) {
    m_facts.size += text.size();
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (!m_inHeader) {
            if (m_facts.eightBit) return;
            if (c > 127) m_facts.eightBit = true;
            continue;
        }
        // The text's line ends are all CR LF by now.
        if (c == '\n') {
            if (m_lineStart) m_inHeader = false;
            m_lineStart = true;
        } else if (c != '\r') {
            m_lineStart = false;
            if (c > 127) m_facts.eightBit = m_facts.eightBitHeader = true;
        }
    }
}

bool MeasureEmlFile(const std::string& path, size_t blockSize, EmlFacts& facts) {
    CFile file;
    uint64_t size = 0;
    if (!file.OpenRead(path, true) || !file.Size(size) || size == 0 || size >= kMaxMessageFile)
        return false;
    std::vector<char> block(blockSize);
    CEmlMeasure measure;
    for (;;) {
        size_t got = 0;
        if (!file.Read(block.data(), blockSize, got)) return false;
        measure.Feed(block.data(), got);
        if (got < blockSize) break;
    }
    facts = measure.Finish();
    return true;
}
