#include "smtp/eml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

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

// A message file's size as sent, before dot-stuffing, and its 8-bit bytes; every cut of
// the file into blocks gives the same facts.
struct MeasureCase {
    const char* name;
    std::string in;
    uint64_t size;
    bool eightBit;
    bool eightBitHeader;
};

const MeasureCase kMeasureCases[] = {
    {"CR LF file", "A: b\r\n\r\nbody\r\n", 14, false, false},
    {"last line without a line end gets one", "A: b\r\n\r\nbody", 14, false, false},
    {"bare LF", "A: b\n\nbody\n", 14, false, false},
    {"bare CR", "A: b\r\rbody\r", 14, false, false},
    {"LF CR is two line ends", "A: b\n\rbody", 14, false, false},
    {"CR CR LF is two line ends", "A: b\r\r\nbody", 14, false, false},
    {"leading dots are not counted twice", ".A: b\n\n.\n..x", 17, false, false},
    {"8-bit body", "A: b\r\n\r\nGr\xC3\xBC\xC3\x9F" "e\r\n", 17, true, false},
    {"8-bit header", "A: J\xC3\xB6rg\r\n\r\nx\r\n", 15, true, true},
    {"8-bit header with LF line ends", "A: b\nB: \xFF\n\nx", 17, true, true},
    {"8-bit after a line of blanks is still header", "A: b\r\n \r\nB: \xE9\r\n\r\n", 17, true, true},
    {"no empty line: all header", "A: \xE9", 6, true, true},
    {"empty header", "\r\n\xE9", 5, true, false},
    {"only a CR", "\r", 2, false, false},
};

EmlFacts MeasureSplit(const std::string& text, const std::vector<size_t>& cuts) {
    CEmlMeasure measure;
    size_t from = 0;
    for (size_t cut : cuts) {
        measure.Feed(text.data() + from, cut - from);
        from = cut;
    }
    measure.Feed(text.data() + from, text.size() - from);
    return measure.Finish();
}

TEST(EmlMeasure, SizeAndEightBitBytes) {
    for (const MeasureCase& c : kMeasureCases) {
        const EmlFacts whole = MeasureSplit(c.in, {});
        EXPECT_EQ(whole.size, c.size) << c.name;
        EXPECT_EQ(whole.eightBit, c.eightBit) << c.name;
        EXPECT_EQ(whole.eightBitHeader, c.eightBitHeader) << c.name;
        for (size_t i = 0; i <= c.in.size(); ++i) {
            for (size_t j = i; j <= c.in.size(); ++j) {
                const EmlFacts split = MeasureSplit(c.in, {i, j});
                EXPECT_EQ(split.size, whole.size) << c.name << " cut at " << i << "," << j;
                EXPECT_EQ(split.eightBit, whole.eightBit) << c.name << " cut at " << i << "," << j;
                EXPECT_EQ(split.eightBitHeader, whole.eightBitHeader)
                    << c.name << " cut at " << i << "," << j;
            }
        }
    }
}

class MeasureEmlFileTest : public ScratchDirTest {};

// Files SendEmlFile refuses itself get no facts; the blocks of a file add up.
TEST_F(MeasureEmlFileTest, Files) {
    const std::string text = "Subject: x\n\n" + std::string(10000, 'y') + "\n.\n";
    const struct {
        std::string path;
        bool measured;
        uint64_t size;
    } cases[] = {
        {Write("m.eml", text), true, text.size() + 4},
        {Write("empty.eml", ""), false, 0},
        {(dir_ / "gone.eml").string(), false, 0},
        {dir_.string(), false, 0},
    };
    for (const auto& c : cases) {
        for (size_t block : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536}}) {
            EmlFacts facts;
            EXPECT_EQ(MeasureEmlFile(c.path, block, facts), c.measured) << c.path;
            if (c.measured) {
                EXPECT_EQ(facts.size, c.size) << c.path << " in blocks of " << block;
            }
        }
    }
}

}  // namespace
