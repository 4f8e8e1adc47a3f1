#include "net/auth/auth_crypto.h"

bool HmacMd5(const std::string& key, const std::string& text, Digest16& out) {
    return HmacMd5(key.data(), key.size(), text.data(), text.size(), out);
}

std::string HexDigest(const Digest16& digest, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (uint8_t b : digest) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}
