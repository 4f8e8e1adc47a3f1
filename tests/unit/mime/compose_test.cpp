#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/settings.h"
#include "mime/attachments.h"
#include "mime/compose.h"
#include "mime/emoticons.h"
#include "mime/test_page.h"
#include "mime/text_charset.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class Compose : public ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        gSettings.workingDir = dir_.string() + "/";
        gSettings.programDir = "./";
        gSettings.htmlDir = dir_.string() + "/";
        Write("pic.gif", "GIF89a");
        Write("other.png", "PNG");
    }
};

const size_t kCidRef = 42;  // '"cid:' + 37-character id + '"'

}  // namespace

TEST_F(Compose, ImageScanEditsLocalReferencesOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "file names are case-sensitive only on POSIX";
#endif
    std::string doc =
        "<p><IMG SRC=\"pic.gif\" alt=x></p>"
        "<img src='PIC.GIF'>"
        "<img src=\"https://example.org/remote.gif\">"
        "<img src=other.png>"
        "<img src=\"pic.gif\">";
    HtmlImageScan scan = ScanHtmlImages(doc);
    // pic.gif twice, other.png once; the remote image and the missing PIC.GIF are not listed.
    ASSERT_EQ(scan.paths.size(), 3u);
    EXPECT_EQ(scan.duplicate, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(scan.contentIds[0], scan.contentIds[2]);
    EXPECT_NE(scan.contentIds[0], scan.contentIds[1]);
    EXPECT_EQ(scan.contentIds[0].size(), 37u);
    EXPECT_EQ(scan.contentIds[0].substr(32), "_kvtr");
    EXPECT_EQ(gSettings.WarningLevel, 13);  // PIC.GIF does not exist on a case-sensitive system

    EXPECT_NE(scan.document.find("<IMG SRC=\"cid:" + scan.contentIds[0] + "\" "), std::string::npos);
    EXPECT_NE(scan.document.find("https://example.org/remote.gif"), std::string::npos);
    EXPECT_EQ(scan.document.find("pic.gif"), std::string::npos);
    // The value's old length stays as spaces after the reference.
    EXPECT_NE(scan.document.find("<img src=\"cid:" + scan.contentIds[1] + "\"" +
                                 std::string(8, ' ') + ">"),
              std::string::npos);
    EXPECT_EQ(scan.document.size(), doc.size() + 3 * kCidRef);
}

TEST_F(Compose, ImageScanEdgeCases) {
#ifdef _WIN32
    GTEST_SKIP() << "a \"file:\" address is rooted at \"/\" only on POSIX";
#endif
    const std::string abs = (dir_ / "pic.gif").string();
    struct Case {
        std::string doc;
        size_t images;
        int warning;
    } cases[] = {
        {"<img alt=x>", 0, 12},                         // no src
        {"<img src=\"pic.gif\"", 0, 12},                // no closing ">"
        {"<img src=\"file:///" + abs.substr(1) + "\">", 1, 0},
        {"<img src=\"FILE:" + abs + "\">", 1, 0},
        {"<img src=\"file:pic.gif\">", 1, 0},
        {"<img src=\"file:///\">", 0, 13},
        {"<img src=\"missing.gif\">", 0, 13},
        {"<img\tsrc\n=\n\"pic.gif\"\r\n>", 1, 0},
        {"<img src=\"pic.gif", 0, 12},
    };
    for (const auto& c : cases) {
        gSettings.WarningLevel = 0;
        HtmlImageScan scan = ScanHtmlImages(c.doc);
        EXPECT_EQ(scan.paths.size(), c.images) << c.doc;
        EXPECT_EQ(gSettings.WarningLevel, c.warning) << c.doc;
        if (c.images) EXPECT_EQ(scan.document.size(), c.doc.size() + kCidRef) << c.doc;
        else EXPECT_EQ(scan.document.size(), c.doc.size()) << c.doc;
    }
}

TEST_F(Compose, PlainBodies) {
    gSettings.fromAddress = "me@x.org";
    gSettings.toList = "a@x.org";
    gSettings.body = "hello\nworld";
    auto m = ComposeMessage();
    EXPECT_EQ(m->m_mime, 0);
    EXPECT_EQ(m->m_root.m_text, "hello\r\nworld");
    EXPECT_EQ(m->m_root.m_contentType, "text/plain");
    EXPECT_EQ(m->m_mailer, "Tarvel Kestrum v9.1");

    gSettings.body = "caf\xC3\xA9";
    gSettings.noXMailer = 1;
    m = ComposeMessage();
    EXPECT_EQ(m->m_root.m_text, "caf=C3=A9");
    EXPECT_EQ(m->m_mailer, "");
    ASSERT_GE(m->m_headerLines.size(), 2u);
    EXPECT_EQ(m->m_headerLines[0], "Content-Transfer-Encoding: quoted-printable");
    EXPECT_EQ(m->m_headerLines[1], "MIME-Version: 1.0");

    gSettings.mime = 1;
    m = ComposeMessage();
    ASSERT_EQ(m->m_root.ChildCount(), 1u);
    EXPECT_EQ(m->PartAt(0).m_text, "caf\xC3\xA9");
    EXPECT_EQ(m->PartAt(0).m_charset, "UTF-8");

    gSettings.mime = 0;
    gSettings.html = 1;
    m = ComposeMessage();
    ASSERT_EQ(m->m_root.ChildCount(), 1u);
    EXPECT_EQ(m->PartAt(0).m_contentType, "text/html");
}

TEST_F(Compose, TestHtmlReplacesTheBody) {
    gSettings.testHtml = 1;
    gSettings.body = "ignored";
    auto m = ComposeMessage();
    ASSERT_EQ(m->m_root.ChildCount(), 1u);
    EXPECT_EQ(m->PartAt(0).m_contentType, "text/html");
    EXPECT_EQ(m->PartAt(0).m_text, BuildTestHtml());
    const std::string page = BuildTestHtml();
    EXPECT_EQ(page.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(page.rfind("<html lang=\"en\">\t<head>", 0), 0u);
    EXPECT_EQ(page.substr(page.size() - 15), "\t</body></html>");
    for (unsigned char c : page) EXPECT_LT(c, 0x80);
}

// -EMOJI turns emoticons into emoji in what the user wrote: the subject and the text,
// an HTML text outside its markup only.
TEST_F(Compose, EmojiReplaceEmoticonsInTheSubjectAndText) {
    const std::string smile = "\xF0\x9F\x99\x82";
    struct Case {
        const char* label;
        std::function<void(RunSettings&)> setup;
        std::string subject, type, text;
    } cases[] = {
        {"text and subject",
         [](RunSettings& s) {
             s.subject = "hi :)";
             s.body = "a :-) b";
         },
         "hi " + smile, "text/plain", "a " + smile + " b"},
        {"html text",
         [](RunSettings& s) {
             s.html = 1;
             s.body = "<b title=\":)\">:)</b>";
         },
         "", "text/html", "<b title=\":)\">" + smile + "</b>"},
        {"without -EMOJI",
         [](RunSettings& s) {
             s.emoji = 0;
             s.subject = ":)";
             s.body = ":)";
         },
         ":)", "text/plain", ":)"},
    };
    for (const auto& c : cases) {
        gSettings = RunSettings();
        gSettings.quiet = 1;
        gSettings.mime = 1;
        gSettings.emoji = 1;
        c.setup(gSettings);
        auto m = ComposeMessage();
        EXPECT_EQ(m->m_subject, c.subject) << c.label;
        ASSERT_EQ(m->m_root.ChildCount(), 1u) << c.label;
        EXPECT_EQ(m->PartAt(0).m_contentType, c.type) << c.label;
        EXPECT_EQ(m->PartAt(0).m_text, c.text) << c.label;
    }
}

TEST_F(Compose, HtmlFileStructures) {
    const std::string html = (dir_ / "page.html").string();
    struct Case {
        int oldStyle;
        std::string body;
        bool withImage;
        // Depth-first list of content types under the root.
        std::vector<std::string> types;
    } cases[] = {
        {0, "", true, {"multipart/related", "text/html", "image/gif"}},
        {0, "alt", true,
         {"multipart/related", "multipart/alternative", "text/plain", "text/html", "image/gif"}},
        {0, "", false, {"text/html"}},
        {0, "alt", false, {"multipart/alternative", "text/plain", "text/html"}},
        {1, "alt", true,
         {"multipart/related", "multipart/alternative", "text/html", "text/plain", "image/gif"}},
        {1, "", false, {"multipart/related", "multipart/alternative", "text/html"}},
    };
    for (const auto& c : cases) {
        gSettings.oldStyle = c.oldStyle;
        gSettings.body = c.body;
        gSettings.emoji = 1;
        std::string doc = c.withImage ? "<b>Hi :-)</b><img src=\"pic.gif\">" : "<b>Hi :-)</b>";
        doc += std::string("\0tail", 5);
        std::ofstream(html, std::ios::binary) << doc;
        gSettings.htmlFile = html;
        auto m = ComposeMessage();
        std::vector<std::string> types;
        std::vector<const CMailBodyPart*> html_parts;
        std::function<void(const CMailBodyPart&)> walk = [&](const CMailBodyPart& p) {
            for (const auto& child : p.m_children) {
                types.push_back(child->m_contentType);
                if (child->m_contentType == "text/html") html_parts.push_back(child.get());
                walk(*child);
            }
        };
        walk(m->m_root);
        EXPECT_EQ(types, c.types) << c.oldStyle << c.body << c.withImage;
        ASSERT_EQ(html_parts.size(), 1u);
        EXPECT_EQ(html_parts[0]->m_text.find("tail"), std::string::npos);
        // Emoticons convert in the new style only.
        EXPECT_EQ(html_parts[0]->m_text.find(":-)") == std::string::npos, c.oldStyle == 0);
        if (c.oldStyle) {
            EXPECT_EQ(m->PartAt(0).m_contentLocation, "http://localhost");
            EXPECT_EQ(m->PartAt(0).m_charset, "UTF-8");
            EXPECT_EQ(m->PartAt(0).m_boundary.size(), 36u);
        } else if (types[0].rfind("multipart/", 0) == 0) {
            EXPECT_EQ(m->PartAt(0).m_charset, "");
            EXPECT_EQ(m->PartAt(0).m_quotedPrintable, 0);
        }
        CloseAttachments();
    }
}

TEST_F(Compose, MissingHtmlFileFails) {
    gSettings.htmlFile = (dir_ / "nope.html").string();
    auto m = ComposeMessage();
    EXPECT_EQ(gSettings.ErrorLevel, 1);
    EXPECT_EQ(m->m_root.ChildCount(), 0u);
    gSettings.ErrorLevel = 0;
    gSettings.htmlFile = dir_.string();
    ComposeMessage();
    EXPECT_EQ(gSettings.ErrorLevel, 1);
}

namespace {

const std::string kNihonUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC";  // two kanji
const std::string kNihonSjis = "\x93\xFA\x96\x7B";
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, in no legacy charset

}  // namespace

// Valid UTF-8 texts go into the parts in the label's charset; text that is not UTF-8 is
// taken as already in it.
TEST_F(Compose, BodiesAreConvertedIntoTheLabel) {
    const std::string html = (dir_ / "page.html").string();
    struct Case {
        const char* label;
        std::function<void(RunSettings&)> setup;
        std::string type, text;
    } cases[] = {
        {"text", [](RunSettings& s) { s.mime = 1; s.body = kNihonUtf8 + "\n"; },
         "text/plain", kNihonSjis + "\r\n"},
        {"already Shift_JIS", [](RunSettings& s) { s.mime = 1; s.body = kNihonSjis; },
         "text/plain", kNihonSjis},
        {"html body", [](RunSettings& s) { s.html = 1; s.body = "<p>" + kNihonUtf8 + "</p>"; },
         "text/html", "<p>" + kNihonSjis + "</p>"},
        {"html file",
         [&](RunSettings& s) {
             std::ofstream(html, std::ios::binary) << "<p>" + kNihonUtf8 + " :)</p>";
             s.htmlFile = html;
         },
         "text/html", "<p>" + kNihonSjis + " :)</p>"},
        {"html file with emoticons",
         [&](RunSettings& s) {
             std::ofstream(html, std::ios::binary) << "<p>:)</p>";
             s.htmlFile = html;
             s.emoji = 1;  // the emoticon becomes UTF-8 first and is converted with the rest
             s.charset = "UTF-7";
         },
         "text/html", "+ADw-p+AD7YPd5CADw-/p+AD4-"},
        {"ASCII under UTF-7", [](RunSettings& s) { s.mime = 1; s.body = "a+b"; s.charset = "utf-7"; },
         "text/plain", "a+-b"},
        {"alternative of an html file",
         [&](RunSettings& s) {
             std::ofstream(html, std::ios::binary) << "<p>x</p>";
             s.htmlFile = html;
             s.body = kNihonUtf8;
         },
         "text/plain", kNihonSjis},
    };
    for (const auto& c : cases) {
        gSettings = RunSettings();
        gSettings.quiet = 1;
        gSettings.charset = "Shift_JIS";
        c.setup(gSettings);
        auto m = ComposeMessage();
        EXPECT_EQ(gSettings.ErrorLevel, 0) << c.label;
        std::vector<const CMailBodyPart*> found;
        std::function<void(const CMailBodyPart&)> walk = [&](const CMailBodyPart& p) {
            for (const auto& child : p.m_children) {
                if (child->m_contentType == c.type) found.push_back(child.get());
                walk(*child);
            }
        };
        walk(m->m_root);
        ASSERT_EQ(found.size(), 1u) << c.label;
        EXPECT_EQ(found[0]->m_text, c.text) << c.label;
        EXPECT_EQ(found[0]->m_charset, gSettings.charset) << c.label;
    }

    // A single-part text is quoted-printable when its converted bytes need it.
    gSettings = RunSettings();
    gSettings.charset = "ISO-8859-1";
    gSettings.body = "caf\xC3\xA9";
    auto m = ComposeMessage();
    EXPECT_EQ(m->m_root.m_text, "caf=E9");
}

// ... and not when they are 7-bit, as ISO-2022-JP always is.
TEST_F(Compose, SevenBitConversionsNeedNoQuotedPrintable) {
#ifdef _WIN32
    if (ToLabelCharset(kNihonUtf8, "ISO-2022-JP").status == TextInLabel::UnknownCharset)
        GTEST_SKIP() << "this system has no ISO-2022-JP code page (50220); wine lacks it";
#endif
    gSettings = RunSettings();
    gSettings.charset = "ISO-2022-JP";
    gSettings.body = kNihonUtf8;
    auto m = ComposeMessage();
    EXPECT_EQ(m->m_root.m_text, "\x1B$BF|K\\\x1B(B");
    EXPECT_TRUE(m->m_headerLines.empty() ||
                m->m_headerLines[0] != "Content-Transfer-Encoding: quoted-printable");
}

// A text the label's charset cannot hold stops the run with exit code 34 before any
// file is read; texts that are never written, or go out as they are, are not tried.
TEST_F(Compose, TextsTheLabelCannotHoldStopTheRun) {
    struct Case {
        const char* label;
        std::function<void(RunSettings&)> setup;
        int level;
    } cases[] = {
        {"subject", [](RunSettings& s) { s.subject = "hi " + kGrin; }, 34},
        {"sender name", [](RunSettings& s) { s.fromName = "\"" + kGrin + "\""; }, 34},
        {"sender in -FROM", [](RunSettings& s) { s.fromAddress = kGrin + " <me@x.org>"; }, 34},
        {"reply-to name", [](RunSettings& s) {
             s.replyToAddress = "r@x.org";
             s.replyToName = kGrin;
         }, 34},
        {"to name", [](RunSettings& s) { s.toList = "\"" + kGrin + "\" <a@x.org>"; }, 34},
        {"cc name", [](RunSettings& s) { s.ccList = "c@x.org (" + kGrin + ")"; }, 34},
        {"body", [](RunSettings& s) { s.body = "x" + kGrin; }, 34},
        {"html file", [](RunSettings& s) { s.htmlFile = "page.html"; }, 34},
        {"unknown charset", [](RunSettings& s) { s.charset = "X-NO-SUCH"; s.body = "\xC3\xA9"; }, 34},
        {"bcc names are never written", [](RunSettings& s) { s.bccList = kGrin + " <b@x.org>"; }, 0},
        {"not UTF-8", [](RunSettings& s) { s.subject = "\xF0\x9F\x98"; s.body = "\xFF"; }, 0},
        {"ASCII under an unknown charset", [](RunSettings& s) { s.charset = "X-NO-SUCH"; s.subject = "hi"; }, 0},
        {"UTF-8 label", [](RunSettings& s) { s.charset = "utf-8"; s.subject = kGrin; }, 0},
    };
    Write("page.html", "<p>" + kGrin + "</p>");
    for (const auto& c : cases) {
        gSettings = RunSettings();
        gSettings.quiet = 1;
        gSettings.charset = "ISO-8859-1";
        gSettings.fromAddress = "me@x.org";
        gSettings.toList = "a@x.org";
        gSettings.htmlFile.clear();
        gSettings.workingDir = dir_.string() + "/";
        c.setup(gSettings);
        if (!gSettings.htmlFile.empty()) gSettings.htmlFile = (dir_ / gSettings.htmlFile).string();
        ComposeMessage();
        EXPECT_EQ(gSettings.ErrorLevel, c.level) << c.label;
    }
}

TEST(Emoticons, ConversionOrderAndTable) {
    EXPECT_EQ(EmoticonCount(), 88u);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {":-))", "\xF0\x9F\x98\x8A"},
        {":-P", "\xF0\x9F\x98\xA4"},
        {":P", "\xF0\x9F\x98\x9B"},
        {"O:-)", "\xF0\x9F\x98\x87"},
        {"<3", "\xE2\x9D\xA4\xEF\xB8\x8F"},
        {"</3", "\xF0\x9F\x92\x94"},
        {"=?UTF-8?", "\xF0\x9F\x98\xB5UTF-8?"},
        {"MAXDATA", "MA\xF0\x9F\x98\x86" "ATA"},
        {":-)* and :)X", "\xF0\x9F\x98\x98 and \xF0\x9F\xA4\x97"},
        {":-| :-\\ :\\", "\xF0\x9F\x98\x90 \xF0\x9F\xA5\xB4 \xF0\x9F\xA5\xB4"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertEmoticons(c.in), c.out) << c.in;
}

TEST(Emoticons, HtmlMarkupIsLeftAlone) {
    const std::string smile = "\xF0\x9F\x99\x82";
    const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"<p style=\"color:orange\">hi :)</p>", "<p style=\"color:orange\">hi " + smile + "</p>"},
        {"<a href='x:)'>:)</a>", "<a href='x:)'>" + smile + "</a>"},
        {"<img alt=\"a > b :)\" src=x>:)", "<img alt=\"a > b :)\" src=x>" + smile},
        {"<style>p{color:orange}</style>:)", "<style>p{color:orange}</style>" + smile},
        {"<STYLE type=text/css>a:hover{x:0}</Style>", "<STYLE type=text/css>a:hover{x:0}</Style>"},
        {"<script>if(a:)b</script>", "<script>if(a:)b</script>"},
        {"<!-- :) --> :)", "<!-- :) --> " + smile},
        {"I <3 you", "I " + heart + " you"},
        {"a </3 b", "a \xF0\x9F\x92\x94 b"},
        {"<p>:-</p>)", "<p>:-</p>)"},
        {"unclosed <b :)", "unclosed <b :)"},
        {"no markup :)", "no markup " + smile},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertEmoticonsInHtml(c.in), c.out) << c.in;
}
