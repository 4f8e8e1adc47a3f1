#include "mime/file_name_params.h"

#include <cstring>
#include <vector>

#include "mime/encodings.h"

namespace {

// Longest line wanted in a part header (RFC 5322 2.1.1 recommends 78).
constexpr size_t kLine = 78;
// A continuation line: TAB, "filename*NN*=", the value and ";".
constexpr size_t kSegment = kLine - 20;

const char kHex[] = "0123456789ABCDEF";

bool IsPrintableAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

std::string QuotedString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// RFC 2231 attribute-char: a token character other than "*", "'" and "%".
bool IsAttributeChar(unsigned char c) {
    return c > 0x20 && c < 0x7F && !std::strchr("*'%()<>@,;:\\\"/[]?=", c);
}

// The percent-encoded value cut into segments that never split a "%XX".
std::vector<std::string> PercentSegments(const std::string& s, size_t firstRoom) {
    std::vector<std::string> segments(1);
    for (unsigned char c : s) {
        std::string piece;
        if (IsAttributeChar(c)) {
            piece = static_cast<char>(c);
        } else {
            piece = {'%', kHex[c >> 4], kHex[c & 15]};
        }
        const size_t room = segments.size() == 1 ? firstRoom : kSegment;
        if (segments.back().size() + piece.size() > room) segments.emplace_back();
        segments.back() += piece;
    }
    return segments;
}

std::string ExtendedParams(const char* attribute, const std::string& value,
                           const std::string& charset) {
    const std::string head = charset + "''";
    const std::string single = std::string(attribute) + "*=" + head;
    // One line when the whole parameter fits; numbered segments otherwise.
    std::vector<std::string> one = PercentSegments(value, kLine - 2 - single.size());
    if (one.size() == 1) return single + one[0];
    std::vector<std::string> segments = PercentSegments(value, kSegment - head.size());
    std::string out;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i) out += ";\r\n\t";
        out += std::string(attribute) + "*" + std::to_string(i) + "*=";
        if (i == 0) out += head;
        out += segments[i];
    }
    return out;
}

// Plain ASCII too long for one line: quoted segments, name*0="..."; name*1="...".
std::string QuotedSegments(const char* attribute, const std::string& value) {
    std::string out;
    for (size_t pos = 0, i = 0; pos < value.size(); ++i) {
        std::string piece = value.substr(pos, kSegment / 2);
        pos += piece.size();
        if (i) out += ";\r\n\t";
        out += std::string(attribute) + "*" + std::to_string(i) + "=" + QuotedString(piece);
    }
    return out;
}

}  // namespace

FileNameParams EncodeFileNameParams(const std::string& fileName, const std::string& charset) {
    FileNameParams p;
    const bool ascii = IsPrintableAscii(fileName);
    const std::string quoted = QuotedString(fileName);
    if (ascii && fileName.find("=?") == std::string::npos &&
        std::strlen("\tfilename=") + quoted.size() + 1 <= kLine) {
        p.name = "name=" + quoted;
        p.filename = "filename=" + quoted;
        return p;
    }
    p.filename = ExtendedParams("filename", fileName, charset);
    if (ascii && fileName.find("=?") == std::string::npos) {
        p.name = QuotedSegments("name", fileName);
    } else {
        // Readers that know only the name parameter see the decoded words.
        std::string words;
        for (const std::string& w : EncodeWords(fileName, charset, WordUse::Phrase, fileName.size(),
                                                fileName.size())) {
            if (!words.empty()) words += "\r\n\t";
            words += w;
        }
        p.name = "name=\"" + words + "\"";
    }
    return p;
}
