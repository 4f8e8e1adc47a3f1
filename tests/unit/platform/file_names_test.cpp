#include <gtest/gtest.h>

#include "platform/file.h"

namespace {

struct NameCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
};

TEST(FileNames, SplitAtTheLastSeparator) {
    const NameCase cases[] = {
        {"report.pdf", "", "report.pdf", ".pdf"},
        {"dir/sub/report.tar.gz", "dir/sub/", "report.tar.gz", ".gz"},
        {"/abs/noext", "/abs/", "noext", ""},
        {"dir.d/file", "dir.d/", "file", ""},
#ifdef _WIN32
        {"C:\\mail\\a.txt", "C:\\mail\\", "a.txt", ".txt"},
        {"C:a.txt", "C:", "a.txt", ".txt"},
        {"\\\\server\\share/x.eml", "\\\\server\\share/", "x.eml", ".eml"},
#else
        {"back\\slash.txt", "", "back\\slash.txt", ".txt"},
#endif
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirectoryOf(c.path), c.directory);
        EXPECT_EQ(FileNameOf(c.path), c.name);
        EXPECT_EQ(ExtensionOf(c.path), c.extension);
    }
}

TEST(FileNames, FileAddressLeadingSlashes) {
#ifdef _WIN32
    EXPECT_EQ(PathOfFileAddress("///C:/pics/a.png"), "C:/pics/a.png");
    EXPECT_EQ(PathOfFileAddress("pics/a.png"), "pics/a.png");
    EXPECT_EQ(PathOfFileAddress("///"), "");
#else
    EXPECT_EQ(PathOfFileAddress("///srv/pics/a.png"), "/srv/pics/a.png");
    EXPECT_EQ(PathOfFileAddress("/a.png"), "/a.png");
    EXPECT_EQ(PathOfFileAddress("pics/a.png"), "pics/a.png");
    EXPECT_EQ(PathOfFileAddress("///"), "/");
#endif
}

}  // namespace
