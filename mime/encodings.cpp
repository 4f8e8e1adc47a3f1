#include "mime/encodings.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHex[] = "0123456789ABCDEF";

// Two base64 characters for every 12-bit value: one table lookup per half group.
struct PairTable {
    std::array<uint16_t, 4096> pairs{};
    PairTable() {
        for (unsigned v = 0; v < 4096; ++v) {
            char two[2] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
            std::memcpy(&pairs[v], two, 2);
        }
    }
};
const PairTable kPairs;

constexpr size_t kGroupsPerLine = 19;  // 76 characters

inline char* EncodeGroups(const unsigned char* in, size_t groups, char* out) {
    for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
        uint32_t v = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
        std::memcpy(out, &kPairs.pairs[v >> 12], 2);
        std::memcpy(out + 2, &kPairs.pairs[v & 0xFFF], 2);
    }
    return out;
}

// Which bytes quoted-printable writes as "=XX".
struct QpTable {
    std::array<bool, 256> escape{};
    QpTable() {
        for (int b = 0; b < 256; ++b)
            escape[b] = (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == '=' || b >= 0x7F;
    }
};
const QpTable kQp;

constexpr size_t kQpMaxLine = 76;   // a line that ends at a line break or the end
constexpr size_t kQpSoftLimit = 75; // a line that goes on, before its "="

}  // namespace

size_t Base64EncodedLength(size_t length, bool oneLine) {
    size_t groups = length / 3;
    size_t chars = groups * 4 + (length % 3 ? 4 : 0);
    if (!oneLine) chars += 2 * (groups / kGroupsPerLine);
    return chars;
}

void Base64EncodeTo(const void* data, size_t length, bool oneLine, char* out) {
    const unsigned char* in = static_cast<const unsigned char*>(data);
    size_t groups = length / 3;
    if (oneLine) {
        out = EncodeGroups(in, groups, out);
        in += groups * 3;
    } else {
        // Every full line gets CR LF, including a last full line that ends the groups.
        size_t fullLines = groups / kGroupsPerLine;
        for (size_t l = 0; l < fullLines; ++l) {
            out = EncodeGroups(in, kGroupsPerLine, out);
            in += kGroupsPerLine * 3;
            *out++ = '\r';
            *out++ = '\n';
        }
        size_t rest = groups - fullLines * kGroupsPerLine;
        out = EncodeGroups(in, rest, out);
        in += rest * 3;
    }
    size_t remainder = length % 3;
    if (remainder == 1) {
        out[0] = kAlphabet[in[0] >> 2];
        out[1] = kAlphabet[(in[0] & 3) << 4];
        out[2] = '=';
        out[3] = '=';
    } else if (remainder == 2) {
        out[0] = kAlphabet[in[0] >> 2];
        out[1] = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
        out[2] = kAlphabet[(in[1] & 15) << 2];
        out[3] = '=';
    }
}

std::string Base64Encode(const void* data, size_t length, bool oneLine) {
    std::string out(Base64EncodedLength(length, oneLine), '\0');
    if (!out.empty()) Base64EncodeTo(data, length, oneLine, out.data());
    return out;
}

std::string QuotedPrintableEncode(const std::string& bytes) {
    const size_t n = bytes.size();
    // Plain text grows little; the buffer is enlarged when escapes need more.
    std::string out;
    out.resize(n + n / 8 + 64);
    char* base = out.data();
    size_t w = 0;          // write position
    size_t lineStart = 0;  // output position where the current line starts
    size_t candidate = 0;  // last break point (length into the line), 0 for none

    auto ensure = [&](size_t more) {
        if (w + more > out.size()) {
            out.resize((out.size() + more) * 2);
            base = out.data();
        }
    };

    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        ensure(8);
        if (c == '\r' || c == '\n') {
            base[w++] = static_cast<char>(c);
            lineStart = w;
            candidate = 0;
            continue;
        }
        bool breakAfter;
        if (kQp.escape[c]) {
            base[w] = '=';
            base[w + 1] = kHex[c >> 4];
            base[w + 2] = kHex[c & 15];
            w += 3;
            breakAfter = true;
        } else {
            base[w++] = static_cast<char>(c);
            breakAfter = c == ' ' || c == '\t';
        }
        size_t len = w - lineStart;
        if (len <= kQpMaxLine) {
            if (breakAfter && len <= kQpSoftLimit) candidate = len;
            continue;
        }
        // The line has grown past what a finished line may hold: break it, possibly
        // more than once when the carried tail is itself too long.
        while (w - lineStart > kQpMaxLine) {
            size_t cut = candidate;
            if (cut == 0) {
                cut = kQpSoftLimit;
                // Never split an escape: cut before one that spans the limit.
                if (base[lineStart + kQpSoftLimit - 2] == '=') cut = kQpSoftLimit - 2;
                else if (base[lineStart + kQpSoftLimit - 1] == '=') cut = kQpSoftLimit - 1;
            }
            size_t tail = w - (lineStart + cut);
            ensure(3);
            std::memmove(base + lineStart + cut + 3, base + lineStart + cut, tail);
            base[lineStart + cut] = '=';
            base[lineStart + cut + 1] = '\r';
            base[lineStart + cut + 2] = '\n';
            w += 3;
            lineStart += cut + 3;
            candidate = 0;
            for (size_t k = 0; k < tail;) {
                char t = base[lineStart + k];
                if (t == '=') {
                    k += 3;
                    if (k <= kQpSoftLimit) candidate = k;
                } else {
                    ++k;
                    if ((t == ' ' || t == '\t') && k <= kQpSoftLimit) candidate = k;
                }
            }
        }
    }
    out.resize(w);
    return out;
}

std::string EncodeWord(const std::string& text, const std::string& charset, bool force) {
    bool needs = force;
    if (!needs)
        for (unsigned char c : text)
            if (c > 0x7F) {
                needs = true;
                break;
            }
    if (!needs) return text;
    std::string out = "=?" + charset + "?q?";
    out.reserve(out.size() + text.size() * 3 + 2);
    for (unsigned char c : text) {
        if (c == ' ') {
            out += '_';
        } else if (c == '=' || c == '?' || c == '_' || c > 0x7F) {
            out += '=';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += "?=";
    return out;
}
