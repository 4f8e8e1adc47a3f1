// The measure of a composed message before it is written: its size, which MAIL declares,
// and its 8-bit bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "mime/attachments.h"
#include "mime/compose.h"
#include "mime/message.h"
#include "mime/writer.h"
#include "support/scratch_dir.h"

namespace {

class StringSink : public CMessageSink {
public:
    void Write(const char* data, size_t length) override { text.append(data, length); }
    using CMessageSink::Write;
    std::string text;
};

// Bytes that differ from block to block.
std::string Pattern(size_t n) {
    std::string out(n, '\0');
    uint32_t x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

}  // namespace

// The size declared before MAIL must be the size of what is then written, for every kind of
// message the composer makes; a file part's length comes from its size, unread.
class Measure : public ScratchDirTest {
protected:
    // A fresh run's settings with a sender, a recipient and this directory.
    void Fresh() {
        gSettings = RunSettings{};
        gSettings.quiet = 1;
        gSettings.fromAddress = "a@example.com";
        gSettings.toList = "b@example.com";
        gSettings.workingDir = dir_.string() + "/";
        gSettings.programDir = "./";
    }
    // Files of these sizes, as an -ATTACH list.
    std::string Files(std::initializer_list<size_t> sizes) {
        std::string list;
        for (size_t n : sizes) {
            if (!list.empty()) list += "|";
            list += Write("f" + std::to_string(n) + ".bin", Pattern(n));
        }
        return list;
    }
};

TEST_F(Measure, SizeIsWhatTheWriterWrites) {
    const size_t B = kAttachmentBlockBytes;
    const std::string page = Write("page.html", "<html><body><p>Chart</p><img src=\"chart.png\">"
                                                "<img src='chart.png'><img src=\"logo.gif\"></body></html>\n");
    Write("chart.png", Pattern(3000));
    Write("logo.gif", Pattern(58));
    const std::string small = Files({0, 1, 2, 3, 57, 58});
    const std::string kib = Files({4096, 5000, 8191});
    const std::string streamed = Files({3 * B + 1});
    const std::vector<std::pair<const char*, std::function<void(RunSettings&)>>> cases = {
        {"plain text", [](RunSettings& s) { s.body = "one\ntwo\n.three"; }},
        {"no text", [](RunSettings&) {}},
        {"8-bit text, quoted-printable",
         [](RunSettings& s) {
             s.charset = "UTF-8";
             s.body = "Gr\xC3\xBC\xC3\x9F" "e " + std::string(200, 'x') + " \n";
         }},
        {"MIME text", [](RunSettings& s) { s.mime = 1; s.body = "text"; }},
        {"HTML with pictures and a text",
         [&](RunSettings& s) {
             s.htmlFile = page;
             s.body = "plain alternative";
         }},
        {"HTML with pictures, old style",
         [&](RunSettings& s) {
             s.htmlFile = page;
             s.oldStyle = 1;
         }},
        {"attachments of 0, 1, 2, 3, 57 and 58 bytes",
         [&](RunSettings& s) {
             s.body = "see the files";
             s.attachments = small;
         }},
        {"attachments of several KiB", [&](RunSettings& s) { s.attachments = kib; }},
        {"attachment streamed in several blocks", [&](RunSettings& s) { s.attachments = streamed; }},
        {"display names, subject, lists and header lines",
         [](RunSettings& s) {
             s.charset = "UTF-8";
             s.fromName = "J\xC3\xB6rg";
             s.subject = "Gr\xC3\xBC\xC3\x9F" "e";
             s.toList = "Zo\xC3\xAB <z@example.com>, y@example.com";
             s.ccList = "c@example.com";
             s.replyToAddress = "r@example.com";
             s.organization = "Org";
             s.body = "x";
         }},
    };
    for (const auto& [name, setup] : cases) {
        Fresh();
        setup(gSettings);
        std::unique_ptr<CMailMessage> m = ComposeMessage();
        ASSERT_EQ(gSettings.ErrorLevel, 0) << name;
        const MessageMeasure measure = MeasureMessage(*m);
        StringSink sink;
        WriteMessageText(*m, sink);
        ASSERT_TRUE(measure.size.has_value()) << name;
        EXPECT_EQ(*measure.size, sink.text.size()) << name;
        EXPECT_FALSE(measure.eightBit) << name;
        EXPECT_EQ(gSettings.WarningLevel, 0) << name;
        CloseAttachments();
    }
}

// A file part that only reading can size leaves the size unknown (MAIL then declares
// none); a missing one becomes the empty part the writer makes of it.
TEST_F(Measure, FilesThatReportNoSize) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs and /proc are POSIX's";
#else
    const std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        bool known;
    } cases[] = {
        {"/proc/version", false},  // regular, size 0, content on reading
        {fifo, false},
        {(dir_ / "gone.bin").string(), true},
    };
    for (const auto& c : cases) {
        Fresh();
        gSettings.ignoreAttachErrors = 1;
        gSettings.attachments = c.path;
        std::unique_ptr<CMailMessage> m = ComposeMessage();
        const MessageMeasure measure = MeasureMessage(*m);
        EXPECT_EQ(measure.size.has_value(), c.known) << c.path;
        if (c.known) {
            StringSink sink;
            WriteMessageText(*m, sink);
            EXPECT_EQ(*measure.size, sink.text.size()) << c.path;
        }
    }
#endif
}

// UTF-8 in the header block is what SMTPUTF8 is for; a header line given with 8-bit bytes
// is the only way a composed message holds any.
TEST_F(Measure, EightBitBytes) {
    const struct {
        const char* name;
        const char* headerLine;
        bool eightBit;
    } cases[] = {
        {"ASCII", "X-Note: plain", false},
        {"UTF-8 header line", "X-Note: Gr\xC3\xBC\xC3\x9F" "e", true},
    };
    for (const auto& c : cases) {
        Fresh();
        gSettings.body = "Gr\xFC\xDF" "e";  // quoted-printable in the message's charset
        gSettings.customHeaders = {c.headerLine};
        std::unique_ptr<CMailMessage> m = ComposeMessage();
        const MessageMeasure measure = MeasureMessage(*m);
        EXPECT_EQ(measure.eightBit, c.eightBit) << c.name;
        EXPECT_EQ(measure.eightBitHeader, c.eightBit) << c.name;
    }
}
