#include "net/auth/auth_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <climits>

#include "platform/errors.h"
#include "platform/unique_handle.h"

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
    CLegacyMd4() : m_ctx(OSSL_LIB_CTX_new()) {
        if (!m_ctx) return;
        m_legacy.reset(OSSL_PROVIDER_load(m_ctx.get(), "legacy"));
        if (m_legacy) m_md4.reset(EVP_MD_fetch(m_ctx.get(), "MD4", nullptr));
    }
    const EVP_MD* Md() const { return m_md4.get(); }

private:
    // Declared in the order of their making, so they are released in reverse.
    UniqueHandle<OSSL_LIB_CTX, OSSL_LIB_CTX_free> m_ctx;
    UniqueHandle<OSSL_PROVIDER, OSSL_PROVIDER_unload> m_legacy;
    UniqueHandle<EVP_MD, EVP_MD_free> m_md4;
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
    // An empty key still needs an address: the library treats a null key as "no key".
    static const unsigned char kNoKey = 0;
    unsigned int size = 0;
    if (keyLength > static_cast<size_t>(INT_MAX) ||
        HMAC(EVP_md5(), key ? key : &kNoKey, static_cast<int>(keyLength),
             static_cast<const unsigned char*>(text ? text : &kNoKey), textLength, out.data(),
             &size) == nullptr ||
        size != out.size()) {
        SetLastErrorNum(ERR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    return true;
}
