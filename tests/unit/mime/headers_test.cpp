#include <gtest/gtest.h>

#include <iconv.h>

#include <ctime>

#include "core/settings.h"
#include "mime/encodings.h"
#include "mime/headers.h"
#include "mime/message.h"
#include "support/settings_reset.h"

namespace {

class Headers : public FreshSettingsTest {};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string Unfold(std::string s) {
    size_t p;
    while ((p = s.find("\r\n")) != std::string::npos) s.erase(p, 2);
    return s;
}

// "=?cs?q?...?=" words of a subject line -> the raw bytes they carry.
std::vector<std::string> WordPayloads(const std::string& line) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = line.find("?q?", pos)) != std::string::npos) {
        size_t end = line.find("?=", pos + 3);
        std::string enc = line.substr(pos + 3, end - pos - 3), raw;
        for (size_t i = 0; i < enc.size(); ++i) {
            if (enc[i] == '_') raw += ' ';
            else if (enc[i] == '=') {
                raw += static_cast<char>(std::stoi(enc.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else raw += enc[i];
        }
        out.push_back(raw);
        pos = end + 2;
    }
    return out;
}

}  // namespace

TEST_F(Headers, PlainSubjectFoldsBeforeTheLastSpace) {
    std::string subject;
    while (subject.size() < 100) subject += "word" + std::to_string(subject.size()) + " ";
    subject.resize(100);
    std::string line = SubjectLine(subject, "UTF-8");
    auto lines = Lines(line);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(lines[0].size(), 76u);
    EXPECT_EQ(lines[1][0], ' ');
    // The fold sits on the last space before the 77th character of the line.
    std::string header = "Subject: " + subject;
    size_t lastSpace = header.rfind(' ', 75);
    EXPECT_EQ(lines[0], header.substr(0, lastSpace));
    EXPECT_EQ(Unfold(line), header);

    std::string noSpaces(150, 'x');
    EXPECT_EQ(SubjectLine(noSpaces, "UTF-8"), "Subject: " + noSpaces);
    EXPECT_EQ(SubjectLine("", "UTF-8"), "Subject: ");

    std::string longText;
    for (int i = 0; i < 60; ++i) longText += "lorem ipsum ";
    std::string folded = SubjectLine(longText, "UTF-8");
    for (const auto& l : Lines(folded)) EXPECT_LE(l.size(), 78u) << l;
    EXPECT_EQ(Unfold(folded), "Subject: " + longText);
}

TEST_F(Headers, EncodedSubjectPieces) {
    struct Case {
        std::string subject, charset;
        std::vector<size_t> pieces;  // bytes per encoded word
    } cases[] = {
        // (69 - 10) / 3 = 19: first 10, then 18, then the last 2.
        {std::string(29, 'a') + "\xE9", "iso-8859-1", {10, 18, 2}},
        // UTF-8: piece size 21, so 21 bytes are one word.
        {std::string(19, 'a') + "\xC3\xA9", "UTF-8", {21}},
        {std::string(20, 'a') + "\xC3\xA9", "UTF-8", {12, 10}},
    };
    for (const auto& c : cases) {
        std::string line = SubjectLine(c.subject, c.charset);
        auto words = WordPayloads(line);
        ASSERT_EQ(words.size(), c.pieces.size()) << line;
        std::string joined;
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].size(), c.pieces[i]) << line;
            joined += words[i];
        }
        EXPECT_EQ(joined, c.subject);
        EXPECT_EQ(line.find("=?" + c.charset + "?q?"), 9u);
        EXPECT_EQ(Lines(line).size(), c.pieces.size());
        for (size_t i = 1; i < Lines(line).size(); ++i) EXPECT_EQ(Lines(line)[i][0], ' ');
    }
}

TEST_F(Headers, Utf8SubjectPiecesNeverSplitACharacter) {
    std::string subject;
    for (int i = 0; i < 40; ++i) subject += "\xE2\x82\xAC";  // euro signs, 3 bytes each
    subject += "\xF0\x9F\x99\x82x";
    for (const char* charset : {"UTF-8", "utf8"}) {
        std::string line = SubjectLine(subject, charset);
        std::string joined;
        for (const auto& w : WordPayloads(line)) {
            ASSERT_FALSE(w.empty());
            EXPECT_NE(static_cast<unsigned char>(w[0]) & 0xC0, 0x80) << "piece starts mid-character";
            joined += w;
        }
        EXPECT_EQ(joined, subject);
    }
}

TEST_F(Headers, VeryLongCharsetLabelsStillAdvance) {
    for (size_t labelLength : {41u, 42u, 66u, 67u, 90u}) {
        std::string charset(labelLength, 'x');
        std::string subject = "ab\xE9" "cd";
        auto words = WordPayloads(SubjectLine(subject, charset));
        std::string joined;
        for (const auto& w : words) {
            EXPECT_FALSE(w.empty());
            joined += w;
        }
        EXPECT_EQ(joined, subject) << labelLength;
    }
}

TEST_F(Headers, MailboxFormatting) {
    struct Case {
        std::string name, address, expected;
    } cases[] = {
        {"", "a@x.org", "a@x.org"},
        {"Ann", "a@x.org", "Ann <a@x.org>"},
        {"Doe, John", "j@x.org", "\"Doe, John\" <j@x.org>"},
        {"\"Doe, John\"", "j@x.org", "\"Doe, John\" <j@x.org>"},
        {"\"Plain Name\"", "p@x.org", "\"Plain Name\" <p@x.org>"},
        {"J\xC3\xB6rg", "j@x.org", "=?UTF-8?q?J=C3=B6rg?= <j@x.org>"},
        {"\"J\xC3\xB6rg, M\"", "j@x.org", "=?UTF-8?q?J=C3=B6rg=2C_M?= <j@x.org>"},
        {"\"CORP\\\\jsmith\"", "c@x.org", "\"CORP\\\\jsmith\" <c@x.org>"},
        // A domain that is not ASCII goes as its A-labels, which any server takes; a local
        // part that is not ASCII stays UTF-8 (RFC 6532), the name encoded as ever.
        {"", "a@b\xC3\xBC" "cher.example", "a@xn--bcher-kva.example"},
        {"J\xC3\xB6rg", "j\xC3\xB6rg@b\xC3\xBC" "cher.example",
         "=?UTF-8?q?J=C3=B6rg?= <j\xC3\xB6rg@xn--bcher-kva.example>"},
        {"Ann", "j\xC3\xB6rg@x.org", "Ann <j\xC3\xB6rg@x.org>"},
        // No form: as given (the send checks refuse it before it is written).
        {"", "a@b\xC3\xBC" "_cher.example", "a@b\xC3\xBC" "_cher.example"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMailAddress(c.name, c.address).Format(true, "UTF-8"), c.expected) << c.name;
}

TEST_F(Headers, LongEncodedNamesAreSpacedWholeWords) {
    std::string name;
    for (int i = 0; i < 30; ++i) name += "\xC3\xA4x";  // 90 bytes
    std::string formatted = CMailAddress(name, "n@x.org").Format(true, "UTF-8");
    std::string words = formatted.substr(0, formatted.find(" <"));
    EXPECT_EQ(words.find("?==?"), std::string::npos) << "words must be separated";
    std::string joined;
    for (const auto& w : WordPayloads(words)) {
        EXPECT_NE(static_cast<unsigned char>(w[0]) & 0xC0, 0x80);
        joined += w;
    }
    EXPECT_EQ(joined, name);

    // A long name whose second piece is plain ASCII is still encoded as a whole.
    std::string mixed = "\xC3\xA4" + std::string(100, 'a');
    std::string f = CMailAddress(mixed, "m@x.org").Format(true, "UTF-8");
    joined.clear();
    for (const auto& w : WordPayloads(f)) joined += w;
    EXPECT_EQ(joined, mixed);
}

// Converts with the system converter; empty on failure.
std::string Iconv(const std::string& text, const char* to, const char* from, bool* ok = nullptr) {
    iconv_t cd = iconv_open(to, from);
    if (ok) *ok = false;
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size(), outLeft = out.size();
    char* o = out.data();
    bool good = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) &&
                iconv(cd, nullptr, nullptr, &o, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (ok) *ok = good;
    out.resize(out.size() - outLeft);
    return out;
}

// What every header text must keep to: lines within 998 octets, encoded words within
// 75 characters, no raw control byte but the CR LF of a fold.
void ExpectWellFormed(const std::string& header) {
    for (const auto& l : Lines(header)) EXPECT_LE(l.size(), 998u);
    for (size_t i = 0; i < header.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(header[i]);
        if (c == '\r') {
            ASSERT_EQ(header.substr(i, 3).size(), 3u);
            EXPECT_TRUE(header.compare(i, 3, "\r\n ") == 0 || header.compare(i, 3, "\r\n\t") == 0);
            i += 2;  // the fold's blank is part of it
        } else {
            EXPECT_FALSE(c < 0x20 || c >= 0x7F) << "raw byte " << int(c) << " at " << i;
        }
    }
    size_t pos = 0;
    while ((pos = header.find("=?", pos)) != std::string::npos) {
        size_t end = header.find("?=", header.find("?q?", pos) + 3);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end + 2 - pos, 75u) << header.substr(pos, end + 2 - pos);
        pos = end + 2;
    }
}

TEST_F(Headers, SubjectsThatMustBeEncodedReadBack) {
    const std::string cases[] = {
        "Tab\there",
        "ends with a control\x01",
        "line\r\nBcc: victim@example.org",
        "literal =?UTF-8?q?not_encoded?= text",
        std::string(1200, 'x'),
        "short " + std::string(1000, 'y') + " tail",
        std::string(300000, ' '),
    };
    for (const std::string& subject : cases) {
        std::string line = SubjectLine(subject, "UTF-8");
        ExpectWellFormed(line);
        std::string joined;
        for (const auto& w : WordPayloads(line)) joined += w;
        EXPECT_EQ(joined, subject) << subject.substr(0, 40);
    }
}

TEST_F(Headers, MultiByteCharsetsNeverCutACharacter) {
    struct Case {
        const char* charset;
        std::string utf8;
    } cases[] = {
        {"Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D"},
        {"EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEC\xA0\x9C\xEB\xAA\xA9"},
        {"GBK", "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xBB\xE9\xA2\x98"},
        {"Big5", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA8\x99\xE9\xA1\x8C"},
        {"ISO-2022-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abc \xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D"},
        {"UTF-8", "\xE2\x82\xAC\xF0\x9F\x99\x82\xC3\xA4"},
    };
    for (const Case& c : cases) {
        // Long enough that both subjects and names need several words.
        std::string utf8;
        for (int i = 0; i < 8; ++i) utf8 += c.utf8 + "x";
        bool ok = false;
        const std::string native = Iconv(utf8, c.charset, "UTF-8", &ok);
        ASSERT_TRUE(ok) << c.charset;
        const std::string subject = SubjectLine(native, c.charset);
        const std::string name = CMailAddress(native, "a@x.org").Format(true, c.charset);
        for (const std::string& header : {subject, name}) {
            ExpectWellFormed(header);
            std::string decoded;
            auto words = WordPayloads(header);
            EXPECT_GT(words.size(), 1u) << c.charset;
            for (const auto& w : words) {
                // Each word holds whole characters and, for a stateful charset, ends in
                // its initial state: on its own it converts back without error.
                decoded += Iconv(w, "UTF-8", c.charset, &ok);
                EXPECT_TRUE(ok) << c.charset << " word " << w;
            }
            EXPECT_EQ(decoded, utf8) << c.charset;
        }
    }
}

TEST_F(Headers, DisplayNamesReadBackAndStayOneMailbox) {
    struct Case {
        std::string name;     // as held after the names were quoted
        std::string decoded;  // what a reader must see
    } cases[] = {
        {"\"J\xC3\xB6rg \\\"JJ\\\" \xC3\x9Cnder\"", "J\xC3\xB6rg \"JJ\" \xC3\x9Cnder"},
        {"\"M\xC3\xBCller, J\xC3\xB6rg\"", "M\xC3\xBCller, J\xC3\xB6rg"},
        {"Tab\tName", "Tab\tName"},
        {"=?UTF-8?q?x?=", "=?UTF-8?q?x?="},
        {std::string(600, 'n'), std::string(600, 'n')},
        {std::string(100, 'a') + "\xC3\xA4(<@>);:", std::string(100, 'a') + "\xC3\xA4(<@>);:"},
    };
    for (const Case& c : cases) {
        std::string formatted = CMailAddress(c.name, "a@x.org").Format(true, "UTF-8");
        ExpectWellFormed(formatted);
        std::string words = formatted.substr(0, formatted.rfind(" <"));
        std::string joined;
        for (const auto& w : WordPayloads(words)) joined += w;
        EXPECT_EQ(joined, c.decoded);
        // Inside the words only letters, digits and !*+-/=_? and the delimiters appear.
        for (char ch : Unfold(words))
            EXPECT_TRUE(isalnum(static_cast<unsigned char>(ch)) || strchr("!*+-/=_? ", ch)) << ch;
    }
}

namespace {

// The unfolded value of the first header field of that name in a header block.
std::string Field(const std::string& block, const std::string& name) {
    const std::string head = name + ": ";
    size_t start = block.rfind("\r\n" + head) != std::string::npos && block.rfind(head, 0) != 0
                       ? block.find("\r\n" + head) + 2
                       : 0;
    EXPECT_EQ(block.compare(start, head.size(), head), 0) << name;
    start += head.size();
    size_t end = start;
    while ((end = block.find("\r\n", end)) != std::string::npos && end + 2 < block.size() &&
           (block[end + 2] == ' ' || block[end + 2] == '\t'))
        end += 2;
    return block.substr(start, end - start);
}

// The text the encoded words of a field carry, each word read on its own as UTF-8.
std::string DecodedWords(const std::string& field, const std::string& charset) {
    std::string decoded;
    for (const auto& w : WordPayloads(field)) {
        bool ok = false;
        decoded += Iconv(w, "UTF-8", charset.c_str(), &ok);
        EXPECT_TRUE(ok) << charset << " word " << w;
    }
    return decoded;
}

}  // namespace

// ExpectWellFormed for every field of a header block.
void ExpectWellFormedBlock(const std::string& block) {
    ASSERT_EQ(block.substr(block.size() - 2), "\r\n");
    size_t start = 0;
    for (size_t end = block.find("\r\n"); end != std::string::npos; end = block.find("\r\n", end + 2)) {
        if (end + 2 < block.size() && (block[end + 2] == ' ' || block[end + 2] == '\t')) continue;
        ExpectWellFormed(block.substr(start, end - start));
        start = end + 2;
    }
}

// UTF-8 subjects and names are converted into the label's charset before they are
// encoded; each word reads back on its own.
TEST_F(Headers, Utf8TextsAreConvertedIntoTheLabel) {
    const std::string ja = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D";
    struct Case {
        const char* charset;
        std::string text;
    } cases[] = {
        {"ISO-2022-JP", ja + " abc " + ja + ja},
        {"Shift_JIS", ja + " abc " + ja + ja},
        {"EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEC\xA0\x9C\xEB\xAA\xA9"},
        {"ISO-8859-1", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xC3\x84rger (x)"},
        {"UTF-7", "a+b \xC3\x84rger \xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        CMailMessage m;
        m.SetCharset(c.charset);
        m.m_from = CMailAddress("\"" + c.text + "\"", "from@example.org");
        m.AddRecipientAddress(CMailAddress(c.text, "to@example.org"), kRecipientTo);
        m.m_replyTo = CMailAddress(c.text, "back@example.org");
        m.m_subject = c.text;
        const std::string block = m.HeaderText();
        ExpectWellFormedBlock(block);
        for (const auto& line : Lines(block)) EXPECT_LE(line.size(), 78u) << c.charset << ": " << line;
        EXPECT_EQ(DecodedWords(Field(block, "Subject"), c.charset), c.text) << c.charset;
        for (const char* name : {"From", "To", "Reply-To"}) {
            const std::string field = Field(block, name);
            EXPECT_EQ(DecodedWords(field.substr(0, field.rfind('<')), c.charset), c.text)
                << c.charset << " " << name;
        }
    }
}

// Bytes that are not valid in the charset are cut between bytes: no header line
// grows past 78 characters, and no encoded word past 75.
TEST_F(Headers, BytesThatAreNotTextKeepEveryLineShort) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::string texts[] = {std::string(400, '\x80'), std::string(400, '\xBF'),
                                 std::string(400, '\xE2'), everyByte + everyByte};
    for (const char* charset : {"UTF-8", "ISO-2022-JP", "Shift_JIS", "ISO-8859-1", "UTF-7"}) {
        for (const std::string& text : texts) {
            CMailMessage m;
            m.SetCharset(charset);
            m.m_from = CMailAddress(text, "from@example.org");
            m.AddRecipientAddress(CMailAddress(text, "to@example.org"), kRecipientTo);
            m.AddRecipientAddress(CMailAddress(text, "two@example.org"), kRecipientTo);
            m.m_replyTo = CMailAddress(text, "back@example.org");
            m.m_subject = text;
            const std::string block = m.HeaderText();
            ExpectWellFormedBlock(block);
            for (const auto& line : Lines(block)) ASSERT_LE(line.size(), 78u) << charset << ": " << line;
            std::string joined;
            for (const auto& w : WordPayloads(Field(block, "Subject"))) joined += w;
            EXPECT_EQ(joined, text) << charset;
        }
    }
}

// A line that leaves the first word too little room for a whole ISO-2022-JP character
// gives it a word's full room instead of cutting the character's bytes.
TEST_F(Headers, StatefulWordsStayWholeWhenTheFirstLineIsShort) {
    bool ok = false;
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    const std::string native = Iconv(utf8, "ISO-2022-JP", "UTF-8", &ok);
    ASSERT_TRUE(ok);
    for (size_t firstLength : {0u, 20u, 30u, 75u}) {
        const auto words = EncodeWords(native, "ISO-2022-JP", WordUse::Phrase, 70, 70, 0, firstLength);
        std::string decoded;
        for (const auto& w : words) {
            EXPECT_LE(w.size(), 75u);
            const auto payload = WordPayloads(w);
            ASSERT_EQ(payload.size(), 1u);
            decoded += Iconv(payload[0], "UTF-8", "ISO-2022-JP", &ok);
            EXPECT_TRUE(ok) << firstLength << ": " << w;
        }
        EXPECT_EQ(decoded, utf8) << firstLength;
    }
}

// The address follows the last word of a name while the line stays within 78
// characters, else it takes a line of its own.
TEST_F(Headers, AddressAfterAnEncodedName) {
    const std::string shortAddress = "a@x.org";
    const std::string longAddress = std::string(60, 'l') + "@example.org";
    struct Case {
        std::string name, address;
        size_t column;
        std::string expected;
    } cases[] = {
        {"J\xC3\xB6rg", shortAddress, 6, "=?UTF-8?q?J=C3=B6rg?= <a@x.org>"},
        {"J\xC3\xB6rg", longAddress, 6, "=?UTF-8?q?J=C3=B6rg?=\r\n <" + longAddress + ">"},
        {"Plain", longAddress, 6, "Plain <" + longAddress + ">"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMailAddress(c.name, c.address).Format(true, "UTF-8", c.column), c.expected);
}

TEST_F(Headers, DateValueAndZones) {
    struct tm t {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 9;
    t.tm_wday = 5;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 3;
    struct Case {
        long offset;
        const char* zone;
    } cases[] = {{3600, "+0100"}, {-18000, "-0500"}, {19800, "+0530"}, {0, "+0000"},
                 {-34200, "-0930"}, {-1800, "-0030"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateValue(t, c.offset), std::string("Fri, 9 Feb 2024 07:05:03 ") + c.zone);
}

TEST_F(Headers, HeaderBlockLayout) {
    CMailMessage m;
    m.SetCharset("UTF-8");
    m.m_from = CMailAddress("Sender", "s@x.org");
    m.AddRecipientList("c1@x.org", kRecipientCc);
    m.AddRecipientList("b@x.org", kRecipientBcc);
    m.m_subject = "Hi";
    m.m_mailer.clear();
    std::string h = m.HeaderText();
    auto lines = Lines(h);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "From: Sender <s@x.org>");
    EXPECT_EQ(lines[1], "Cc: c1@x.org");
    EXPECT_EQ(lines[2], "Subject: Hi");
    EXPECT_EQ(lines[3], "Content-Type: text/plain;");
    EXPECT_EQ(lines[4], "\tcharset=UTF-8");
    EXPECT_EQ(lines[5].rfind("Date: ", 0), 0u);
    EXPECT_EQ(h.find("To:"), std::string::npos);
    EXPECT_EQ(h.find("b@x.org"), std::string::npos);
    EXPECT_EQ(h.find("MIME-Version"), std::string::npos);
    EXPECT_EQ(h.substr(h.size() - 2), "\r\n");

    m.AddRecipientList("a@x.org, Two <b2@x.org>, c@x.org", kRecipientTo);
    m.m_mailer = "Mailer 1";
    m.m_replyTo = CMailAddress("", "r@x.org");
    m.AddPart(CMailBodyPart());
    h = m.HeaderText();
    EXPECT_NE(h.find("To: a@x.org,\r\n\tTwo <b2@x.org>,\r\n\tc@x.org\r\n"), std::string::npos);
    EXPECT_NE(h.find("Subject: Hi\r\nX-Mailer: Mailer 1\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed;\r\n\tboundary=\"" + m.m_root.m_boundary +
                     "\"\r\nReply-To: r@x.org\r\nDate: "),
              std::string::npos);
}

TEST_F(Headers, CustomDateLineReplacesTheGeneratedOne) {
    CMailMessage m;
    m.AddHeaderLine("Date: Mon, 1 Jan 2024 00:00:00 +0000");
    std::string h = m.HeaderText();
    EXPECT_EQ(h.find("Date: "), h.rfind("Date: "));
    EXPECT_NE(h.find("Date: Mon, 1 Jan 2024 00:00:00 +0000\r\n"), std::string::npos);

    CMailMessage shortLine;
    shortLine.AddHeaderLine("Date: short");
    std::string h2 = shortLine.HeaderText();
    EXPECT_NE(h2.find("Date: "), h2.rfind("Date: "));
}

TEST_F(Headers, StandardLinesFromTheSettings) {
    struct Case {
        const char* label;
        void (*setup)(RunSettings&);
        std::vector<std::string> expected;
    } cases[] = {
        {"custom id", [](RunSettings& s) { s.messageId = "abc"; },
         {"Message-ID: <abc>", "X-Priority: 3 (normal)"}},
        {"no id, no priority", [](RunSettings& s) { s.noMessageId = 1; s.priority = 0; }, {}},
        {"everything",
         [](RunSettings& s) {
             s.noMessageId = 1;
             s.confirmReading = 1;
             s.fromAddress = "Me <me@x.org>";
             s.comment = "c";
             s.organization = "o";
             s.precedence = "bulk";
             s.priority = 1;
             s.customHeaders = {"X-A: 1", "X-B: 2"};
         },
         {"X-Confirm-Reading-To: me@x.org", "Disposition-Notification-To: me@x.org", "Comments: c",
          "Organization: o", "Precedence: bulk", "X-Priority: 1 (highest)", "X-A: 1", "X-B: 2"}},
        {"reply-to confirms", [](RunSettings& s) {
             s.noMessageId = 1;
             s.priority = 5;
             s.confirmReading = 1;
             s.fromAddress = "me@x.org";
             s.replyToAddress = "back@x.org";
         },
         {"X-Confirm-Reading-To: back@x.org", "Disposition-Notification-To: back@x.org",
          "X-Priority: 5 (lowest)"}},
        {"a domain that is not ASCII", [](RunSettings& s) {
             s.noMessageId = 1;
             s.priority = 0;
             s.confirmReading = 1;
             s.fromAddress = "me@b\xC3\xBC" "cher.example";
         },
         {"X-Confirm-Reading-To: me@xn--bcher-kva.example",
          "Disposition-Notification-To: me@xn--bcher-kva.example"}},
    };
    for (const auto& c : cases) {
        gSettings = RunSettings();
        c.setup(gSettings);
        CMailMessage m;
        AddStandardHeaderLines(m);
        EXPECT_EQ(m.m_headerLines, c.expected) << c.label;
    }
}

TEST_F(Headers, GeneratedMessageIdTakesTheSenderDomain) {
    gSettings.priority = 0;
    CMailMessage m;
    m.m_from = CMailAddress("", "me@example.org");
    AddStandardHeaderLines(m);
    ASSERT_EQ(m.m_headerLines.size(), 1u);
    const std::string& id = m.m_headerLines[0];
    EXPECT_EQ(id.size(), std::string("Message-ID: <").size() + 32 + 12 + 1);
    EXPECT_EQ(id.substr(id.size() - 13), "@example.org>");
    EXPECT_EQ(id.substr(13, 32).find_first_not_of("0123456789ABCDEF"), std::string::npos);

    CMailMessage idn;
    idn.m_from = CMailAddress("", "me@b\xC3\xBC" "cher.example");
    AddStandardHeaderLines(idn);
    EXPECT_EQ(idn.m_headerLines[0].substr(45), "@xn--bcher-kva.example>");

    CMailMessage bare;
    bare.m_from = CMailAddress("", "nobody");
    AddStandardHeaderLines(bare);
    EXPECT_EQ(bare.m_headerLines[0].substr(45), "@tarvelsend>");
}
