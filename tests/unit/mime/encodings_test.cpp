#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mime/encodings.h"

namespace {

std::string B64(const std::string& s, bool oneLine) {
    return Base64Encode(s.data(), s.size(), oneLine);
}

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Independent decoders, used only to check that encodings read back to their input.
std::string DecodeBase64(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '=') continue;
        size_t v = alphabet.find(c);
        EXPECT_NE(v, std::string::npos) << "unexpected character " << int(c);
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::string DecodeQp(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        if (text.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
            continue;
        }
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

void ExpectQpLinesWithinLimits(const std::string& encoded) {
    // Every CR and every LF ends a line.
    size_t length = 0;
    for (char c : encoded) {
        if (c == '\r' || c == '\n') {
            length = 0;
            continue;
        }
        ASSERT_LE(++length, 76u) << encoded;
    }
}

}  // namespace

TEST(Base64, KnownVectors) {
    const std::string line76 = Repeat("QUJD", 19);  // "ABC" x 19
    struct Case {
        std::string input;
        bool oneLine;
        std::string expected;
    } cases[] = {
        {"", false, ""},
        {"", true, ""},
        {"f", false, "Zg=="},
        {"fo", false, "Zm8="},
        {"foo", false, "Zm9v"},
        {"foobar", true, "Zm9vYmFy"},
        {std::string("\x00\xFF\xFE", 3), false, "AP/+"},
        // 57 bytes: one full line and its CR LF.
        {Repeat("ABC", 19), false, line76 + "\r\n"},
        // 58 bytes: the remainder starts a line of its own.
        {Repeat("ABC", 19) + "A", false, line76 + "\r\nQQ=="},
        // 56 bytes: a single line ending in "=".
        {Repeat("ABC", 18) + "AB", false, Repeat("QUJD", 18) + "QUI="},
        // 114 bytes: two lines, each followed by CR LF.
        {Repeat("ABC", 38), false, line76 + "\r\n" + line76 + "\r\n"},
        {Repeat("ABC", 38), true, line76 + line76},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(B64(c.input, c.oneLine), c.expected) << c.input.size() << " bytes";
        EXPECT_EQ(Base64EncodedLength(c.input.size(), c.oneLine), c.expected.size());
    }
}

TEST(Base64, RandomDataDecodesBackAndKeepsLineLength) {
    std::mt19937 rng(12345);
    for (size_t size : {1u, 2u, 3u, 56u, 57u, 58u, 113u, 114u, 115u, 1000u, 65536u, 100003u}) {
        std::string data(size, '\0');
        for (char& c : data) c = static_cast<char>(rng());
        for (bool oneLine : {false, true}) {
            std::string enc = B64(data, oneLine);
            EXPECT_EQ(DecodeBase64(enc), data) << size;
            if (oneLine) {
                EXPECT_EQ(enc.find('\r'), std::string::npos);
            } else {
                size_t start = 0, end;
                while ((end = enc.find("\r\n", start)) != std::string::npos) {
                    EXPECT_EQ(end - start, 76u);
                    start = end + 2;
                }
                EXPECT_LE(enc.size() - start, 76u);
            }
        }
    }
}

TEST(QuotedPrintable, KnownVectors) {
    const std::string e9_25 = Repeat("=E9", 25);
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"a=b", "a=3Db"},
        {"\xE9", "=E9"},
        {"\x7F", "=7F"},
        {"a\tb", "a\tb"},
        {"\x01\x1F", "=01=1F"},
        {"trailing space \r\nand tab\t", "trailing space=20\r\nand tab=09"},
        {"two  \n", "two =20\n"},
        {std::string(75, 'a') + " \r\n", std::string(75, 'a') + "=\r\n=20\r\n"},
        {"line\r\nnext\rcr\nlf", "line\r\nnext\rcr\nlf"},
        {". dot", ". dot"},
        // 200 letters: 75, 75 and 50 with soft breaks.
        {std::string(200, 'x'),
         std::string(75, 'x') + "=\r\n" + std::string(75, 'x') + "=\r\n" + std::string(50, 'x')},
        // Exactly 76 letters stay whole before a line end or at the end.
        {std::string(76, 'y') + "\r\nz", std::string(76, 'y') + "\r\nz"},
        {std::string(76, 'y'), std::string(76, 'y')},
        {std::string(77, 'y'), std::string(75, 'y') + "=\r\nyy"},
        // Only escapes: broken after the 25th (75 characters).
        {std::string(30, '\xE9'), e9_25 + "=\r\n" + Repeat("=E9", 5)},
        // Break after the last space among the first 75 characters.
        {std::string(70, 'a') + " " + std::string(10, 'b'),
         std::string(70, 'a') + " =\r\n" + std::string(10, 'b')},
        // An escape that would straddle the 75th character moves to the next line.
        {std::string(73, 'a') + "\xE9" + std::string(10, 'b'),
         std::string(73, 'a') + "=\r\n=E9" + std::string(10, 'b')},
        {std::string(74, 'a') + "\xE9" + std::string(10, 'b'),
         std::string(74, 'a') + "=\r\n=E9" + std::string(10, 'b')},
        // After a complete escape ending at character 75.
        {std::string(72, 'a') + "\xE9" + std::string(10, 'b'),
         std::string(72, 'a') + "=E9=\r\n" + std::string(10, 'b')},
    };
    for (const auto& c : cases) EXPECT_EQ(QuotedPrintableEncode(c.input), c.expected) << c.input;
}

TEST(QuotedPrintable, RandomTextDecodesBackWithinLineLimits) {
    std::mt19937 rng(777);
    const std::string pool = "abc XYZ\t=.\xE9\xC3\xA4\r\n\x01";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        size_t size = rng() % 600;
        for (size_t i = 0; i < size; ++i) {
            // Mostly short runs of words, sometimes long unbroken stretches.
            text += (rng() % 10 == 0) ? static_cast<char>(rng()) : pool[rng() % pool.size()];
        }
        std::string enc = QuotedPrintableEncode(text);
        ExpectQpLinesWithinLimits(enc);
        ASSERT_EQ(DecodeQp(enc), text) << "round " << round;
        // No space or TAB before a line end or at the end of the text.
        for (size_t i = 0; i < enc.size(); ++i) {
            if (enc[i] != ' ' && enc[i] != '\t') continue;
            ASSERT_TRUE(i + 1 < enc.size() && enc[i + 1] != '\r' && enc[i + 1] != '\n') << round;
        }
        for (unsigned char c : enc) ASSERT_TRUE(c < 0x7F) << int(c);
    }
}

TEST(EncodedWord, Cases) {
    struct Case {
        std::string text, charset;
        WordUse use;
        std::vector<std::string> expected;
    } cases[] = {
        {"", "UTF-8", WordUse::Text, {}},
        {"abc", "UTF-8", WordUse::Text, {"=?UTF-8?q?abc?="}},
        {"a b?", "UTF-8", WordUse::Text, {"=?UTF-8?q?a_b=3F?="}},
        {"x=y_z", "UTF-8", WordUse::Text, {"=?UTF-8?q?x=3Dy=5Fz?="}},
        {"\t", "UTF-8", WordUse::Text, {"=?UTF-8?q?=09?="}},
        {"caf\xC3\xA9", "UTF-8", WordUse::Text, {"=?UTF-8?q?caf=C3=A9?="}},
        {"\xE9t\xE9", "iso-8859-1", WordUse::Text, {"=?iso-8859-1?q?=E9t=E9?="}},
        {"a,b(c)", "UTF-8", WordUse::Phrase, {"=?UTF-8?q?a=2Cb=28c=29?="}},
        {"a,b(c)", "UTF-8", WordUse::Text, {"=?UTF-8?q?a,b(c)?="}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeWords(c.text, c.charset, c.use, 100, 100), c.expected) << c.text;
}

namespace {

// The bytes a "=?cs?q?...?=" word carries.
std::string WordPayload(const std::string& word) {
    const size_t start = word.find("?q?") + 3;
    const std::string q = word.substr(start, word.size() - 2 - start);
    std::string out;
    for (size_t i = 0; i < q.size(); ++i) {
        if (q[i] == '_') out += ' ';
        else if (q[i] != '=') out += q[i];
        else {
            out += static_cast<char>(std::stoi(q.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

}  // namespace

// Whatever the bytes, every word keeps to RFC 2047's 75 characters and the words carry
// the text exactly; characters stay whole where the bytes are valid in the charset.
TEST(EncodedWord, EveryWordWithin75CharactersWhateverTheBytes) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* label;
        std::string text, charset;
        size_t cap;
        bool wholeUtf8;  // no word starts with a UTF-8 continuation byte
    } cases[] = {
        {"continuation bytes", std::string(400, '\x80'), "UTF-8", 21, false},
        {"continuation bytes, wide caps", std::string(400, '\xBF'), "UTF-8", 1000, false},
        {"lead bytes without continuation", std::string(400, '\xE2'), "UTF-8", 1000, false},
        {"every byte", everyByte + everyByte, "UTF-8", 1000, false},
        {"euro signs", Repeat(euro, 100), "UTF-8", 1000, true},
        {"euro signs, small caps", Repeat(euro, 100), "UTF-8", 2, true},
        {"every byte as Latin-1", everyByte, "ISO-8859-1", 1000, false},
        {"high bytes as ISO-2022-JP", std::string(300, '\xA4'), "ISO-2022-JP", 1000, false},
        {"high bytes as Shift_JIS", std::string(300, '\x82'), "Shift_JIS", 1000, false},
        {"a label of 40 characters", Repeat(euro, 30), std::string(40, 'x'), 1000, false},
    };
    for (const Case& c : cases) {
        for (WordUse use : {WordUse::Text, WordUse::Phrase}) {
            const auto words = EncodeWords(c.text, c.charset, use, c.cap, c.cap, c.cap);
            std::string joined;
            for (const std::string& w : words) {
                EXPECT_LE(w.size(), kMaxEncodedWord) << c.label << ": " << w;
                const std::string payload = WordPayload(w);
                EXPECT_FALSE(payload.empty()) << c.label;
                if (c.wholeUtf8) {
                    EXPECT_NE(static_cast<unsigned char>(payload[0]) & 0xC0, 0x80) << c.label;
                }
                joined += payload;
            }
            EXPECT_EQ(joined, c.text) << c.label;
        }
    }
}
