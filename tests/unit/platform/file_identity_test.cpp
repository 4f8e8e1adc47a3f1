#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/errors.h"
#include "platform/file.h"

namespace {

namespace fs = std::filesystem;

class FileIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("file_identity_") + info->name());
        fs::create_directories(dir_ / "sub");
        for (const char* name : {"a.bin", "b.bin", "sub/c.bin"}) std::ofstream(dir_ / name) << name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(FileIdentityTest, OneFileUnderEveryNameAndNoOtherFile) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"a.bin", "a.bin", true},
        {"a.bin", "sub/../a.bin", true},
        {"a.bin", "b.bin", false},
        {"b.bin", "sub/c.bin", false},
        {"a.bin", "missing.bin", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSameFile(Path(c.a), Path(c.b)), c.same) << c.a << " " << c.b;
        FileIdentity ia, ib;
        if (IdentityOf(Path(c.a), ia) && IdentityOf(Path(c.b), ib)) {
            EXPECT_EQ(ia == ib, c.same) << c.a << " " << c.b;
        }
    }
}

TEST_F(FileIdentityTest, MissingFileHasNoIdentityAndSaysWhy) {
    FileIdentity id;
    SetLastErrorNum(0);
    EXPECT_FALSE(IdentityOf(Path("missing.bin"), id));
    EXPECT_EQ(GetLastErrorNum(), ERR_FILE_NOT_FOUND);
}

}  // namespace
