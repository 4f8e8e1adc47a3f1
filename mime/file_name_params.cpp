#include "mime/file_name_params.h"

#include <cstring>
#include <vector>

#include "mime/charset_cut.h"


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

void AppendPercentEncoded(std::string& out, unsigned char c) {
    if (IsAttributeChar(c)) out += static_cast<char>(c);
    else out += {'%', kHex[c >> 4], kHex[c & 15]};
}

// The percent-encoded value cut into segments that never split a "%XX" nor, where the
// converter knows the charset, a character: some readers decode each segment alone.
std::vector<std::string> PercentSegments(const std::string& s, size_t firstRoom,
                                         const std::string& charset) {
    std::vector<std::string> segments;
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t room = segments.empty() ? firstRoom : kSegment;
        std::string segment;
        size_t end = pos;
        for (; end < s.size(); ++end) {
            const unsigned char c = static_cast<unsigned char>(s[end]);
            const size_t width = IsAttributeChar(c) ? 1 : 3;
            if (segment.size() + width > room && end > pos) break;
            AppendPercentEncoded(segment, c);
        }
        if (end < s.size()) {
            const size_t cut = CharacterCut(s, pos, end, charset);
            if (cut < end) {
                segment.clear();
                for (size_t i = pos; i < cut; ++i)
                    AppendPercentEncoded(segment, static_cast<unsigned char>(s[i]));
                end = cut;
            }
        }
        segments.push_back(segment);
        pos = end;
    }
    if (segments.empty()) segments.emplace_back();
    return segments;
}

std::string ExtendedParams(const char* attribute, const std::string& value,
                           const std::string& charset) {
    const std::string head = charset + "''";
    const std::string single = std::string(attribute) + "*=" + head;
    // One line when the whole parameter fits; numbered segments otherwise.
    std::vector<std::string> one = PercentSegments(value, kLine - 2 - single.size(), charset);
    if (one.size() == 1) return single + one[0];
    std::vector<std::string> segments = PercentSegments(value, kSegment - head.size(), charset);
    std::string out;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i) out += ";\r\n\t";
        out += std::string(attribute) + "*" + std::to_string(i) + "*=";
        if (i == 0) out += head;
        out += segments[i];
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
    // RFC 2047 forbids encoded words inside a quoted parameter value, so the name
    // parameter takes the RFC 2231 form as well.
    p.name = ExtendedParams("name", fileName, charset);
    p.filename = ExtendedParams("filename", fileName, charset);
    return p;
}
