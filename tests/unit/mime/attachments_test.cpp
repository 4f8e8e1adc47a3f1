#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/settings.h"
#include "mime/attachments.h"
#include "mime/message.h"
#include "platform/errors.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class Attachments : public ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        fs::create_directories(dir_ / "sub.txt");
        const char* home = getenv("HOME");
        oldHome_ = home ? home : "";
        setenv("HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", oldHome_.c_str(), 1);
        ScratchDirTest::TearDown();
    }
    std::vector<std::string> Names(const CMailMessage& m) {
        std::vector<std::string> names;
        for (const auto& p : m.m_root.m_children) names.push_back(p->m_fileName);
        return names;
    }
    std::string oldHome_;
};

}  // namespace

TEST_F(Attachments, ListsSplitOnBarsAndLineEnds) {
    const std::string a = Write("a.txt"), b = Write("b.txt"), c = Write("c.txt");
    CMailMessage m;
    EXPECT_EQ(AttachFiles(m, "  " + a + " | " + b + "\r\n" + c + "\n|  |"), 3);
    EXPECT_EQ(Names(m), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(m.PartAt(0).m_filePath, a);
    EXPECT_EQ(m.m_mime, 1);
    EXPECT_EQ(OpenAttachments().error, 0);
}

TEST_F(Attachments, WildcardsListOneDirectorySorted) {
    Write("r2.txt");
    Write("r1.txt");
    Write("r1.dat");
    Write("R3.txt");
    CMailMessage m;
    std::string prefix = dir_.string() + "/";
    EXPECT_EQ(AttachFiles(m, prefix + "r?.txt|" + prefix + "*.dat"), 3);
    EXPECT_EQ(Names(m), (std::vector<std::string>{"r1.txt", "r2.txt", "r1.dat"}));
    EXPECT_EQ(m.PartAt(0).m_filePath, prefix + "r1.txt");
    EXPECT_EQ(gSettings.ErrorLevel, 0);

    // "sub.txt" is a directory and "z.txt" a dangling link: both are skipped.
    fs::create_symlink(dir_ / "nowhere", dir_ / "z.txt");
    CMailMessage all;
    AttachFiles(all, prefix + "*.txt");
    EXPECT_EQ(Names(all), (std::vector<std::string>{"R3.txt", "r1.txt", "r2.txt"}));
    EXPECT_EQ(gSettings.ErrorLevel, 0);
}

TEST_F(Attachments, PatternsWithoutMatchesFail) {
    struct Case {
        std::string pattern;
    } cases[] = {{dir_.string() + "/*.none"}, {dir_.string() + "/missing/*.txt"}};
    for (const auto& c : cases) {
        gSettings.ErrorLevel = 0;
        CMailMessage m;
        EXPECT_EQ(AttachFiles(m, c.pattern), 0);
        EXPECT_EQ(gSettings.ErrorLevel, 1) << c.pattern;
    }
}

TEST_F(Attachments, PreCheckStopsAtTheFirstMissingFile) {
    const std::string a = Write("a.txt");
    const std::string missing = (dir_ / "missing.txt").string();
    CMailMessage m;
    EXPECT_EQ(AttachFiles(m, a + "|" + missing + "|" + a), 3);
    AttachmentOpenResult r = OpenAttachments();
    EXPECT_EQ(r.error, ERR_FILE_NOT_FOUND);
    EXPECT_EQ(r.path, missing);
}

TEST_F(Attachments, PreCheckNeverWaitsAndKeepsOnlyWhatCannotBeReopened) {
    const std::string plain = Write("plain.txt");
    const std::string idle = (dir_ / "idle").string();
    const std::string fed = (dir_ / "fed").string();
    ASSERT_EQ(mkfifo(idle.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fed.c_str(), 0600), 0);
    // O_RDWR neither waits nor leaves the FIFO without a writer.
    int writer = open(fed.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);

    struct Case {
        std::string list;
        int error;
        std::string failedPath;
    } cases[] = {
        {plain + "|" + fed, 0, ""},
        {plain + "|" + idle + "|" + fed, ERR_PIPE_NOT_CONNECTED, idle},
    };
    for (const Case& c : cases) {
        CloseAttachments();
        CMailMessage m;
        AttachFiles(m, c.list);
        AttachmentOpenResult r = OpenAttachments();
        EXPECT_EQ(r.error, c.error) << c.list;
        EXPECT_EQ(r.path, c.failedPath) << c.list;
        if (c.error == 0) {
            EXPECT_FALSE(TakeHeldAttachment(plain).IsOpen()) << "a plain file is not held";
            CFile held = TakeHeldAttachment(fed);
            EXPECT_TRUE(held.IsOpen()) << "a FIFO is held for the writer";
            EXPECT_FALSE(TakeHeldAttachment(fed).IsOpen()) << "and handed over once";
        }
    }
    close(writer);
}

TEST_F(Attachments, ContentTypesByExtension) {
    std::ofstream(dir_ / ".mime.types") << "# user types\n"
                                           "application/x-custom   cst CSX\n"
                                           "text/x-override        pdf\n";
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/x/report.PDF", "text/x-override"},  // the user's file wins, case ignored
        {"/x/a.cst", "application/x-custom"},
        {"/x/a.csx", "application/x-custom"},
        {"/x/photo.JPG", "image/jpeg"},
        {"/x/noext", "application/octet-stream"},
        {"/x/dir.d/noext", "application/octet-stream"},
        {"/x/a.unknownext", "application/octet-stream"},
        {"/x/trailingdot.", "application/octet-stream"},
    };
    const bool systemTypes = fs::exists("/etc/mime.types");
    for (const auto& c : cases) {
        if (!systemTypes && std::string(c.path).find("JPG") != std::string::npos) continue;
        EXPECT_EQ(LookupContentType(c.path, "application/octet-stream"), c.expected) << c.path;
    }
    EXPECT_EQ(LookupContentType("/x/pic.unknownext", "image/gif"), "image/gif");
}

// Whatever the system's table says goes into a Content-Type line as it stands, so only a
// plain type/subtype is taken; anything else falls back to the default.
TEST_F(Attachments, ContentTypesThatAreNoMediaTypeAreNotTaken) {
    std::ofstream(dir_ / ".mime.types") << "text/plain;charset=x  semi\n"
                                           "notatype               bare\n"
                                           "a/b/c                  slashes\n"
                                           "application/vnd.a+xml  good\n";
    EXPECT_EQ(LookupContentType("/x/a.semi", "application/octet-stream"), "application/octet-stream");
    EXPECT_EQ(LookupContentType("/x/a.bare", "image/gif"), "image/gif");
    EXPECT_EQ(LookupContentType("/x/a.slashes", "image/gif"), "image/gif");
    EXPECT_EQ(LookupContentType("/x/a.good", "image/gif"), "application/vnd.a+xml");

    struct Case {
        const char* type;
        bool valid;
    } cases[] = {
        {"text/plain", true},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", true},
        {"text/plain\r\nBcc: someone@example.com", false},
        {"text/plain\n", false},
        {"text/ plain", false},
        {"text/plain; charset=x", false},
        {"/plain", false},
        {"text/", false},
        {"text", false},
        {"", false},
        {"t\xe9xt/plain", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMediaType(c.type), c.valid) << c.type;
}

TEST_F(Attachments, DebugListsWildcardMatches) {
    Write("d1.log");
    gSettings.quiet = 0;
    gSettings.debug = 1;
    CMailMessage m;
    testing::internal::CaptureStdout();
    AttachFiles(m, dir_.string() + "/*.log|" + Write("plain.bin"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Attaching: d1.log\n\n");
    EXPECT_EQ(gSettings.attachmentLinePrinted, 1);
}
