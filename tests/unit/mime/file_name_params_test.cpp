#include "mime/file_name_params.h"

#include <gtest/gtest.h>

#include <string>

#include "mime/writer.h"

namespace {

// A small reader of what the writer puts out: RFC 2231 segments (extended or quoted)
// joined and decoded, or a plain quoted string unescaped.
std::string ReadParam(const std::string& text, const std::string& attribute) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(";\r\n\t", pos);
        if (end == std::string::npos) end = text.size();
        std::string param = text.substr(pos, end - pos);
        pos = end + 4;
        size_t eq = param.find('=');
        std::string key = param.substr(0, eq), value = param.substr(eq + 1);
        if (key.compare(0, attribute.size(), attribute) != 0) continue;
        if (key.back() == '*') {
            if (key == attribute + "*" || key == attribute + "*0*") value = value.substr(value.find("''") + 2);
            for (size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '%') {
                    out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    out += value[i];
                }
            }
        } else {
            EXPECT_EQ(value.front(), '"');
            EXPECT_EQ(value.back(), '"');
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == '\\') ++i;
                out += value[i];
            }
        }
    }
    return out;
}

TEST(FileNameParams, EveryNameReadsBackAndStaysInsideItsHeader) {
    struct Case {
        const char* what;
        std::string name;
        bool plain;  // written as name="..." / filename="..."
    } cases[] = {
        {"ordinary", "report.pdf", true},
        {"quote and backslash", "a \"b\" c\\d.txt", true},
        {"semicolon", "x; filename=evil.exe", true},
        {"non-ascii", "R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.pdf", false},
        {"crlf and a whole smtp dialogue",
         "x\r\n.\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n", false},
        {"other control bytes", std::string("a\0b\x1b\x7f.txt", 8), false},
        {"encoded-word look-alike", "=?UTF-8?q?x?=.txt", false},
        {"long ascii", std::string(150, 'n') + ".txt", false},
        {"long non-ascii", std::string(60, 'a') + std::string(40, '\xE9') + ".bin", false},
    };
    for (const Case& c : cases) {
        FileNameParams p = EncodeFileNameParams(c.name, "UTF-8");
        const std::string both = p.name + "\r\n" + p.filename;
        for (size_t i = 0; i < both.size(); ++i) {
            const unsigned char ch = static_cast<unsigned char>(both[i]);
            if (ch == '\r') {
                EXPECT_EQ(both[i + 1], '\n') << c.what;
            } else if (ch != '\n' && ch != '\t') {
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << c.what << " byte " << int(ch);
            }
        }
        // Every line of the parameters stays short, after the ";\r\n\t" the writer adds.
        size_t start = 0;
        while (start <= both.size()) {
            size_t end = both.find("\r\n", start);
            if (end == std::string::npos) end = both.size();
            EXPECT_LE(end - start, 77u) << c.what;
            start = end + 2;
        }
        EXPECT_EQ(ReadParam(p.filename, "filename"), c.name) << c.what;
        EXPECT_EQ(p.name.compare(0, 6, "name=\"") == 0 && p.filename.compare(0, 10, "filename=\"") == 0,
                  c.plain)
            << c.what;
        EXPECT_EQ(ReadParam(p.name, "name"), c.name) << c.what;
    }
}

TEST(FileNameParams, PlainNamesKeepTheirLayout) {
    FileNameParams p = EncodeFileNameParams("a.pdf", "UTF-8");
    EXPECT_EQ(p.name, "name=\"a.pdf\"");
    EXPECT_EQ(p.filename, "filename=\"a.pdf\"");
}

TEST(FilePartType, MessageAndMultipartTypesTravelAsBytes) {
    struct Case {
        const char* type;
        const char* sent;
    } cases[] = {
        {"message/rfc822", "application/octet-stream"},
        {"Message/Partial", "application/octet-stream"},
        {"multipart/related", "application/octet-stream"},
        {"application/pdf", "application/pdf"},
        {"image/gif", "image/gif"},
    };
    for (const Case& c : cases) EXPECT_EQ(FilePartType(c.type), c.sent) << c.type;
}

}  // namespace
