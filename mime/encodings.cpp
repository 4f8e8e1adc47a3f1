#include "mime/encodings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "mime/charset_cut.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

// Byte classes of quoted-printable.
enum : unsigned char { kQpCopy = 0, kQpEscape = 1, kQpLineEnd = 2 };
struct QpTable {
    std::array<unsigned char, 256> cls{};
    QpTable() {
        for (int b = 0; b < 256; ++b) {
            if (b == '\r' || b == '\n') cls[b] = kQpLineEnd;
            else if ((b < 0x20 && b != '\t') || b == '=' || b >= 0x7F) cls[b] = kQpEscape;
            else cls[b] = kQpCopy;
        }
    }
};
const QpTable kQp;

constexpr size_t kQpMaxLine = 76;   // a line that ends at a line break or the end
constexpr size_t kQpSoftLimit = 75; // a line that goes on, before its "="

}  // namespace


namespace {

// Breaks a line that has grown past 76 characters, as often as needed, and returns the
// new write position. The break goes after the last space, tab or complete escape among
// the first 75 characters; without one, at 75, moved back before an escape it would
// split. Every "=" in a line starts an escape (hex digits never are "="), so the break
// points can be found by looking back from the limit.
char* BreakLongLine(char*& lineStart, char* w) {
    while (static_cast<size_t>(w - lineStart) > kQpMaxLine) {
        const char* line = lineStart;
        size_t cut = 0;
        for (size_t p = kQpSoftLimit; p >= 1 && cut == 0; --p) {
            if (line[p - 1] == ' ' || line[p - 1] == '\t' || (p >= 3 && line[p - 3] == '='))
                cut = p;
        }
        if (cut == 0) {
            cut = kQpSoftLimit;
            if (line[kQpSoftLimit - 2] == '=') cut = kQpSoftLimit - 2;
            else if (line[kQpSoftLimit - 1] == '=') cut = kQpSoftLimit - 1;
        }
        const size_t tail = static_cast<size_t>(w - (lineStart + cut));
        std::memmove(lineStart + cut + 3, lineStart + cut, tail);
        lineStart[cut] = '=';
        lineStart[cut + 1] = '\r';
        lineStart[cut + 2] = '\n';
        w += 3;
        lineStart += cut + 3;
    }
    return w;
}

// A space or TAB just before a line end would be lost by transports that strip
// trailing white space (RFC 2045 6.7 (3)), so it becomes an escape. Needs two bytes
// of room after w.
char* EscapeTrailingBlank(char*& lineStart, char* w) {
    if (w == lineStart || (w[-1] != ' ' && w[-1] != '\t')) return w;
    const unsigned char c = static_cast<unsigned char>(w[-1]);
    w[-1] = '=';
    w[0] = kHex[c >> 4];
    w[1] = kHex[c & 15];
    w += 2;
    if (static_cast<size_t>(w - lineStart) > kQpMaxLine) w = BreakLongLine(lineStart, w);
    return w;
}

}  // namespace

std::string QuotedPrintableEncode(const std::string& bytes) {
    const size_t n = bytes.size();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.data());
    // Mail text is mostly plain; the buffer doubles when escapes need more.
    std::string out(n + n / 4 + 64, '\0');
    char* base = out.data();
    char* limit = base + out.size() - 16;  // room for one escape and one line break
    char* w = base;
    char* lineStart = base;

    for (size_t i = 0; i < n; ++i) {
        if (w >= limit) {
            const size_t used = static_cast<size_t>(w - base);
            const size_t line = static_cast<size_t>(lineStart - base);
            out.resize(out.size() * 2);
            base = out.data();
            limit = base + out.size() - 16;
            w = base + used;
            lineStart = base + line;
        }
        const unsigned char c = in[i];
        const unsigned char cls = kQp.cls[c];
        if (cls == kQpCopy) {
            *w++ = static_cast<char>(c);
        } else if (cls == kQpEscape) {
            w[0] = '=';
            w[1] = kHex[c >> 4];
            w[2] = kHex[c & 15];
            w += 3;
        } else {
            w = EscapeTrailingBlank(lineStart, w);
            *w++ = static_cast<char>(c);
            lineStart = w;
            continue;
        }
        if (static_cast<size_t>(w - lineStart) > kQpMaxLine) w = BreakLongLine(lineStart, w);
    }
    w = EscapeTrailingBlank(lineStart, w);
    out.resize(static_cast<size_t>(w - base));
    return out;
}

namespace {

bool RawInWord(unsigned char c, WordUse use) {
    if (use == WordUse::Phrase)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
    return c > 0x20 && c < 0x7F && c != '=' && c != '?' && c != '_';
}

size_t QLength(unsigned char c, WordUse use) { return c == ' ' || RawInWord(c, use) ? 1 : 3; }

size_t QLength(const std::string& bytes, WordUse use) {
    size_t chars = 0;
    for (unsigned char c : bytes) chars += QLength(c, use);
    return chars;
}

// One "=?charset?q?...?=" word of the bytes.
std::string EncodeWordAs(const std::string& bytes, const std::string& charset, WordUse use) {
    std::string out = "=?" + charset + "?q?";
    out.reserve(out.size() + bytes.size() * 3 + 2);
    for (unsigned char c : bytes) {
        if (c == ' ') {
            out += '_';
        } else if (RawInWord(c, use)) {
            out += static_cast<char>(c);
        } else {
            out += '=';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out += "?=";
    return out;
}

}  // namespace

std::vector<std::string> EncodeWords(const std::string& text, const std::string& charset,
                                     WordUse use, size_t firstCap, size_t furtherCap,
                                     size_t lastCap, size_t firstLength) {
    std::vector<std::string> words;
    const size_t overhead = charset.size() + 7;  // "=?" charset "?q?" ... "?="
    // The characters between "?q?" and "?=": room for a 4-byte character even under a
    // label too long for 75 characters, and in the first word no more than its line
    // has left, while a character fits.
    const size_t room = kMaxEncodedWord > overhead + 12 ? kMaxEncodedWord - overhead : 12;
    const size_t firstRoom =
        std::clamp(firstLength > overhead ? firstLength - overhead : 0, std::min<size_t>(room, 12), room);
    auto roomOf = [&](size_t index) { return index == 0 ? firstRoom : room; };
    if (IsStatefulCharset(charset)) {
        // Every word holds whole characters and returns to the initial state. When the
        // first word's line leaves too little room for its first character, that word
        // takes a word's full room; when even that is too little, the bytes are cut
        // below, which keeps every word within its room.
        for (const size_t first : {firstRoom, room}) {
            auto roomAt = [&](size_t index) { return index == 0 ? first : room; };
            std::vector<std::string> pieces;
            auto fits = [&](const std::string& piece, size_t index) {
                return QLength(piece, use) <= roomAt(index) &&
                       piece.size() <= (index == 0 ? firstCap : furtherCap);
            };
            if (!SplitStatefulText(text, charset, fits, pieces)) break;
            bool within = true;
            for (size_t i = 0; within && i < pieces.size(); ++i) within = QLength(pieces[i], use) <= roomAt(i);
            if (within) {
                for (const std::string& piece : pieces) words.push_back(EncodeWordAs(piece, charset, use));
                return words;
            }
        }
    }
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t room = roomOf(words.size());
        size_t cap = std::max<size_t>(words.empty() ? firstCap : furtherCap, 1);
        if (text.size() - pos <= lastCap) cap = lastCap;
        size_t end = pos;
        size_t chars = 0;
        while (end < text.size() && end - pos < cap) {
            const size_t q = QLength(static_cast<unsigned char>(text[end]), use);
            if (chars + q > room) break;
            chars += q;
            ++end;
        }
        if (end == pos) end = pos + 1;
        if (end < text.size()) {
            const size_t cut = CharacterCut(text, pos, end, charset);
            // A first character longer than the piece goes whole if a word can hold it,
            // else it is cut between bytes.
            if (cut <= end || QLength(text.substr(pos, cut - pos), use) <= room) end = cut;
        }
        words.push_back(EncodeWordAs(text.substr(pos, end - pos), charset, use));
        pos = end;
    }
    return words;
}
