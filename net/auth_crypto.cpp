#include "net/auth_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>

#include "platform/errors.h"

namespace {

bool Digest(const EVP_MD* md, const void* data, size_t length, Digest16& out) {
    unsigned int size = 0;
    if (md == nullptr || EVP_MD_get_size(md) != 16 ||
        EVP_Digest(data, length, out.data(), &size, md, nullptr) != 1 || size != 16) {
        SetLastErrorNum(ERR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    return true;
}

// OpenSSL 3 keeps MD4 in the legacy provider. Loading it into a private library context
// leaves the default context (and the TLS layer using it) exactly as configured.
class CLegacyMd4 {
public:
    CLegacyMd4() {
        m_ctx = OSSL_LIB_CTX_new();
        if (m_ctx == nullptr) return;
        m_legacy = OSSL_PROVIDER_load(m_ctx, "legacy");
        if (m_legacy != nullptr) m_md4 = EVP_MD_fetch(m_ctx, "MD4", nullptr);
    }
    ~CLegacyMd4() {
        EVP_MD_free(m_md4);
        if (m_legacy != nullptr) OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_ctx);
    }
    const EVP_MD* Md() const { return m_md4; }

private:
    OSSL_LIB_CTX* m_ctx = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    EVP_MD* m_md4 = nullptr;
};

}  // namespace

bool Md5(const void* data, size_t length, Digest16& out) {
    return Digest(EVP_md5(), data, length, out);
}

bool Md4(const void* data, size_t length, Digest16& out) {
    static CLegacyMd4 legacy;
    return Digest(legacy.Md(), data, length, out);
}

bool HmacMd5(const void* key, size_t keyLength, const void* text, size_t textLength, Digest16& out) {
    constexpr size_t kBlock = 64;
    uint8_t block[kBlock] = {};
    if (keyLength > kBlock) {
        Digest16 keyDigest;
        if (!Md5(key, keyLength, keyDigest)) return false;
        std::memcpy(block, keyDigest.data(), keyDigest.size());
        OPENSSL_cleanse(keyDigest.data(), keyDigest.size());
    } else if (keyLength > 0) {
        std::memcpy(block, key, keyLength);
    }

    std::string inner(kBlock + textLength, '\0');
    for (size_t i = 0; i < kBlock; ++i) inner[i] = static_cast<char>(block[i] ^ 0x36);
    if (textLength > 0) std::memcpy(&inner[kBlock], text, textLength);
    Digest16 innerDigest;
    bool ok = Md5(inner.data(), inner.size(), innerDigest);

    uint8_t outer[kBlock + 16];
    if (ok) {
        for (size_t i = 0; i < kBlock; ++i) outer[i] = block[i] ^ 0x5C;
        std::memcpy(outer + kBlock, innerDigest.data(), innerDigest.size());
        ok = Md5(outer, sizeof outer, out);
    }
    // The pads are key material.
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(inner.data(), kBlock);
    OPENSSL_cleanse(outer, sizeof outer);
    return ok;
}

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
