#include "base/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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
