#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/settings.h"
#include "mime/attachments.h"
#include "mime/encodings.h"
#include "mime/message.h"
#include "mime/writer.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class StringSink : public CMessageSink {
public:
    void Write(const char* data, size_t length) override {
        text.append(data, length);
        ++writes;
    }
    using CMessageSink::Write;
    std::string text;
    int writes = 0;
};

class Writer : public ScratchDirTest {};

// A fixed Date line, so that two writes of one message give the same bytes.
class FixedDateMessage : public CMailMessage {
public:
    std::string DateHeader() override { return "Date: Thu, 1 Jan 2026 00:00:00 +0000"; }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes that differ from block to block, so a block written twice or out of order shows.
std::string Pattern(size_t n) {
    std::string out(n, '\0');
    uint32_t x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

std::string Body(const std::string& whole) { return whole.substr(whole.find("\r\n\r\n") + 4); }

}  // namespace

// The writer gives the message's own bytes: a leading "." stays single, since the
// transport that needs more (an SMTP connection) adds it there.
TEST_F(Writer, SinglePartIsWrittenAsItStands) {
    CMailMessage m;
    m.m_mailer = "";
    m.AddHeaderLine(".X-Odd: header");
    m.SetPlainText(".first\n.second");
    StringSink file;
    WriteMessageText(m, file);
    EXPECT_EQ(Body(file.text), ".first\r\n.second");
    EXPECT_NE(file.text.find("\r\n.X-Odd: header\r\n"), std::string::npos);
}

TEST_F(Writer, PartHeaderTable) {
    CMailBodyPart parent;
    parent.m_boundary = "P";
    struct Case {
        const char* label;
        void (*setup)(CMailBodyPart&);
        std::string expected;
    } cases[] = {
        {"text qp", [](CMailBodyPart& p) { p.m_charset = "UTF-8"; },
         "\r\n--P\r\nContent-Type: text/plain;\r\n\tcharset=UTF-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n"},
        {"text plain, empty charset",
         [](CMailBodyPart& p) {
             p.m_charset = "";
             p.m_quotedPrintable = 0;
         },
         "\r\n--P\r\nContent-Type: text/plain;\r\n\tcharset=\r\n\r\n"},
        {"container marked quoted-printable declares no encoding",
         [](CMailBodyPart& p) {
             p.m_contentType = "multipart/related";
             p.m_charset = "UTF-8";
             p.m_boundary = "B";
             p.AddChild(CMailBodyPart());
             p.SetContentLocation("http://localhost");
         },
         "\r\n--P\r\nContent-Type: multipart/related;\r\n\tcharset=UTF-8;\r\n\tboundary=\"B\"\r\n"
         "Content-Location: http://localhost\r\n\r\n"},
        {"container with charset",
         [](CMailBodyPart& p) {
             p.m_contentType = "multipart/alternative";
             p.m_quotedPrintable = 0;
             p.m_boundary = "B";
             p.AddChild(CMailBodyPart());
         },
         "\r\n--P\r\nContent-Type: multipart/alternative;\r\n\tcharset=iso-8859-1;\r\n"
         "\tboundary=\"B\"\r\n\r\n"},
        {"container bare",
         [](CMailBodyPart& p) {
             p.m_contentType = "multipart/alternative";
             p.m_quotedPrintable = 0;
             p.m_charset = "";
             p.m_boundary = "B";
             p.AddChild(CMailBodyPart());
         },
         "\r\n--P\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"B\"\r\n\r\n"},
        {"attachment",
         [](CMailBodyPart& p) {
             p.m_filePath = "/x/a.pdf";
             p.m_fileName = "a.pdf";
             p.m_contentType = "application/pdf";
         },
         "\r\n\r\n--P\r\nContent-Type: application/pdf;\r\n\tname=\"a.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n"
         "\tfilename=\"a.pdf\"\r\n\r\n"},
        {"inline image",
         [](CMailBodyPart& p) {
             p.m_filePath = "p.gif";
             p.m_fileName = "p.gif";
             p.m_contentType = "image/gif";
             p.SetInline(1);
             p.SetContentId("id1");
         },
         "\r\n\r\n--P\r\nContent-Type: image/gif;\r\n\tname=\"p.gif\"\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: inline;\r\n"
         "\tfilename=\"p.gif\"\r\nContent-ID: <id1>\r\n\r\n"},
        // File names as the system gives them are UTF-8 and say so, whatever the
        // message's charset (the parent's iso-8859-1 here); other bytes take its label.
        {"UTF-8 file name",
         [](CMailBodyPart& p) {
             p.m_filePath = "/x/r.pdf";
             p.m_fileName = "R\xC3\xA9sum\xC3\xA9.pdf";
             p.m_contentType = "application/pdf";
         },
         "\r\n\r\n--P\r\nContent-Type: application/pdf;\r\n\tname*=UTF-8''R%C3%A9sum%C3%A9.pdf\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n"
         "\tfilename*=UTF-8''R%C3%A9sum%C3%A9.pdf\r\n\r\n"},
        {"file name in the message's charset",
         [](CMailBodyPart& p) {
             p.m_filePath = "/x/r.pdf";
             p.m_fileName = "R\xE9sum\xE9.pdf";
             p.m_contentType = "application/pdf";
         },
         "\r\n\r\n--P\r\nContent-Type: application/pdf;\r\n\tname*=iso-8859-1''R%E9sum%E9.pdf\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n"
         "\tfilename*=iso-8859-1''R%E9sum%E9.pdf\r\n\r\n"},
        {"file with children",
         [](CMailBodyPart& p) {
             p.m_filePath = "f";
             p.m_fileName = "f";
             p.m_contentType = "x/y";
             p.m_boundary = "B";
             p.AddChild(CMailBodyPart());
         },
         "\r\n\r\n--P\r\nContent-Type: x/y;\r\n\tname=\"f\";\r\n\tboundary=\"B\"\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n"
         "\tfilename=\"f\"\r\n\r\n"},
    };
    for (const auto& c : cases) {
        CMailBodyPart part;
        c.setup(part);
        part.m_parent = &parent;
        EXPECT_EQ(BuildPartHeader(part), c.expected) << c.label;
    }
}

TEST_F(Writer, MultipartLayoutWithNestedPartAndAttachments) {
    const std::string empty = Write("empty.bin", "");
    const std::string data = Write("data.bin", std::string(57, 'A'));
    CMailMessage m;
    m.SetCharset("UTF-8");
    m.SetMime(1);
    CMailBodyPart alt;
    alt.m_contentType = "multipart/alternative";
    alt.m_charset = "";
    alt.m_quotedPrintable = 0;
    CMailBodyPart plain;
    plain.SetText(".dot");
    alt.AddChild(plain);
    m.AddPart(alt);
    CMailBodyPart e, d;
    e.SetupFilePart(empty);
    d.SetupFilePart(data);
    m.AddPart(e);
    m.AddPart(d);

    StringSink sink;
    WriteMessageText(m, sink);
    const std::string& t = sink.text;
    const std::string& R = m.m_root.m_boundary;
    const std::string& A = m.PartAt(0).m_boundary;
    // The nested part closes before the parent's next boundary.
    size_t altClose = t.find("\r\n--" + A + "--");
    size_t emptyOpen = t.find("\r\n\r\n--" + R + "\r\nContent-Type: application/octet-stream;\r\n\tname=\"empty.bin\"");
    ASSERT_NE(altClose, std::string::npos);
    ASSERT_NE(emptyOpen, std::string::npos);
    EXPECT_LT(altClose, emptyOpen);
    // An empty file: its header runs straight into the next boundary.
    EXPECT_NE(t.find("filename=\"empty.bin\"\r\n\r\n\r\n\r\n--" + R + "\r\n"), std::string::npos);
    // 57 bytes: one full base64 line with its CR LF, then the closing boundary.
    std::string line;
    for (int i = 0; i < 19; ++i) line += "QUFB";
    EXPECT_NE(t.find("filename=\"data.bin\"\r\n\r\n" + line + "\r\n\r\n--" + R + "--"),
              std::string::npos);
    EXPECT_EQ(t.substr(t.size() - R.size() - 8), "\r\n\r\n--" + R + "--");
    EXPECT_EQ(t.find("..dot"), std::string::npos);
    EXPECT_EQ(gSettings.WarningLevel, 0);
}

TEST_F(Writer, UnreadableAttachmentBecomesAnEmptyPartAndWarning15) {
    CMailMessage m;
    CMailBodyPart part;
    part.SetupFilePart((dir_ / "gone.bin").string());
    m.AddPart(part);
    StringSink sink;
    WriteMessageText(m, sink);
    EXPECT_EQ(gSettings.WarningLevel, 15);
    EXPECT_NE(sink.text.find("filename=\"gone.bin\"\r\n\r\n\r\n--"), std::string::npos);
}

TEST_F(Writer, StreamedAttachmentMatchesTheWholeFileEncoding) {
    const size_t B = kAttachmentBlockBytes;
    const size_t sizes[] = {1, 2, 56, 57, 58, B - 1, B, B + 1, B + 57, 2 * B, 2 * B + 1, 3 * B - 2};
    for (size_t size : sizes) {
        const std::string content = Pattern(size);
        const std::string path = Write("a.bin", content);
        FixedDateMessage m;
        m.AddHeaderLine("Message-ID: <fixed@example.com>");
        CMailBodyPart part;
        part.SetupFilePart(path);
        m.AddPart(part);
        m.m_root.m_boundary = "----=_Part_000000000000001";
        StringSink sink;
        WriteMessageText(m, sink);
        const std::string expected = m.HeaderText() + "\r\n" + BuildPartBody(m.m_root) +
                                     BuildPartHeader(m.PartAt(0)) +
                                     Base64Encode(content.data(), content.size(), false) +
                                     BuildClosingBoundary(m.m_root);
        const std::string& saved = sink.text;
        // The first difference, not two texts of megabytes.
        const auto diff = std::mismatch(saved.begin(), saved.end(), expected.begin(), expected.end());
        const size_t at = static_cast<size_t>(diff.first - saved.begin());
        EXPECT_TRUE(saved == expected)
            << size << " bytes: saved " << saved.size() << ", expected " << expected.size()
            << ", first difference at " << at << ": \"" << saved.substr(at > 40 ? at - 40 : 0, 80)
            << "\" vs \"" << expected.substr(at > 40 ? at - 40 : 0, 80) << "\"";
        EXPECT_EQ(gSettings.WarningLevel, 0) << size << " bytes";
    }
}

TEST_F(Writer, SpecialFilesAreReadToTheirEnd) {
    // A FIFO whose writer has left its data and gone: nothing reports a size.
    const std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string piped = Pattern(3000);
    ASSERT_EQ(write(writer, piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));

    // An unnamed pipe whose writer has finished, as a shell leaves /dev/stdin.
    int unnamed[2];
    ASSERT_EQ(pipe(unnamed), 0);
    ASSERT_EQ(write(unnamed[1], "from a pipe", 11), 11);
    close(unnamed[1]);

    struct Case {
        std::string path;
        std::string content;
    } cases[] = {
        {"/proc/version", ReadAll("/proc/version")},  // size 0, content on reading
        {fifo, piped},
        {"/proc/self/fd/" + std::to_string(unnamed[0]), "from a pipe"},
    };
    CMailMessage m;
    for (const Case& c : cases) {
        CMailBodyPart part;
        part.SetupFilePart(c.path);
        m.AddPart(part);
    }
    // The pre-check holds the FIFO, so its data survives the writer closing its end.
    ASSERT_EQ(OpenAttachments().error, 0);
    close(writer);
    StringSink sink;
    WriteMessageText(m, sink);
    close(unnamed[0]);
    EXPECT_EQ(gSettings.WarningLevel, 0);
    for (const Case& c : cases) {
        ASSERT_FALSE(c.content.empty()) << c.path;
        const std::string encoded = Base64Encode(c.content.data(), c.content.size(), false);
        EXPECT_NE(sink.text.find("\r\n\r\n" + encoded + "\r\n"), std::string::npos) << c.path;
    }
}
