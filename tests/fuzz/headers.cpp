// The header block on any subject and display names, under several charsets: no line
// is longer than 998 octets, no encoded word longer than 75 characters, nothing but a
// fold breaks a line or leaves a control byte raw, and the subject's encoded words carry
// exactly the subject's bytes in the charset (or, in a stateful one, the same text). The first byte picks the charset; the rest
// is the subject, the sender's and the recipient's names, separated by zero bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "mime/charset_converter.h"
#include "mime/charset_cut.h"
#include "mime/headers.h"
#include "mime/message.h"
#include "mime/text_charset.h"

namespace {

const char* const kCharsets[] = {"UTF-8",  "ISO-8859-1", "Shift_JIS", "ISO-2022-JP",
                                 "UTF-7",  "EUC-KR",     "GB18030",   "X-UNKNOWN-CHARSET"};

std::vector<std::string> Lines(const std::string& block) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = block.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(block.substr(start, end - start));
    return lines;
}

int Hex(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The bytes the Q-encoded words of a field value carry, in order.
std::string WordBytes(const std::string& value) {
    std::string out;
    size_t pos = 0;
    while ((pos = value.find("?q?", pos)) != std::string::npos) {
        const size_t end = value.find("?=", pos + 3);
        FUZZ_CHECK(end != std::string::npos);
        for (size_t i = pos + 3; i < end; ++i) {
            if (value[i] == '_') out += ' ';
            else if (value[i] != '=') out += value[i];
            else {
                FUZZ_CHECK(i + 2 < end);
                out += static_cast<char>(Hex(value[i + 1]) * 16 + Hex(value[i + 2]));
                i += 2;
            }
        }
        pos = end + 2;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FreshQuietSettings();
    const std::string charset = kCharsets[data[0] % (sizeof kCharsets / sizeof *kCharsets)];
    std::vector<std::string> texts(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && texts.size() < 3) texts.emplace_back();
        else texts.back() += static_cast<char>(data[i]);
    }
    texts.resize(3);

    CMailMessage message;
    message.SetCharset(charset);
    message.m_subject = texts[0];
    message.m_from = CMailAddress(texts[1], "sender@example.org");
    message.AddRecipientAddress(CMailAddress(texts[2], "rcpt@example.org"), kRecipientTo);
    message.AddRecipientAddress(CMailAddress(texts[1], "second@example.org"), kRecipientTo);
    message.m_mailer.clear();
    const std::string block = message.HeaderText();

    FUZZ_CHECK(block.size() >= 2 && block.compare(block.size() - 2, 2, "\r\n") == 0);
    std::string subject;
    bool inSubject = false;
    for (const std::string& line : Lines(block)) {
        FUZZ_CHECK(line.size() <= 998);
        for (size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            // A TAB may open a folded line and stand in a plain subject.
            FUZZ_CHECK(c != '\r' && c != '\n' && c != 0x7F && (c >= 0x20 || c == '\t'));
        }
        size_t pos = 0;
        while ((pos = line.find("=?", pos)) != std::string::npos) {
            const size_t q = line.find("?q?", pos);
            if (q == std::string::npos) break;
            const size_t end = line.find("?=", q + 3);
            FUZZ_CHECK(end != std::string::npos);
            FUZZ_CHECK(end + 2 - pos <= 75);
            pos = end + 2;
        }
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (!continuation) inSubject = line.compare(0, 9, "Subject: ") == 0;
        if (inSubject) subject += continuation ? line : line.substr(9);
    }
    if (SubjectNeedsEncoding(texts[0])) {
        // A stateful charset's words each return to ASCII, so their bytes differ from the
        // whole text's where they meet; what they read as is the same.
        const std::string carried = WordBytes(subject);
        const std::string expected = LabelBytes(texts[0], charset);
        std::string read, readExpected;
        FUZZ_CHECK(carried == expected ||
                   (IsStatefulCharset(charset) && ConvertToUtf8(carried, charset, read) &&
                    ConvertToUtf8(expected, charset, readExpected) && read == readExpected));
    }
    return 0;
}
