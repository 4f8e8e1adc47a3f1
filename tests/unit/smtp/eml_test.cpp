#include "smtp/eml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mime/message.h"
#include "smtp/mail_exception.h"
#include "support/scratch_dir.h"

namespace {

class SaveEmlTest : public ScratchDirTest {};

TEST_F(SaveEmlTest, ReplacesTheFileAndReportsFailures) {
    const std::string path = Write("out.eml", std::string(100000, 'z'));
    CMailMessage m;
    m.SetPlainText("short");
    SaveEml(m, path);
    std::ifstream in(path, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved.find('z'), std::string::npos);
    EXPECT_EQ(saved.substr(saved.size() - 9), "\r\n\r\nshort");

    try {
        SaveEml(m, (dir_ / "no" / "such" / "dir.eml").string());
        FAIL() << "expected a failure";
    } catch (const CMyException& e) {
        EXPECT_EQ(FacilityOf(e.Code()), kFacilitySystem);
        EXPECT_NE(e.Code() & 0xFFFF, 0u);
    }
}

}  // namespace
