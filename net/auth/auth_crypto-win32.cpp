#include "net/auth/auth_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "platform/errors.h"

namespace {

// One digest (or, with a key, HMAC) over a single piece of data with a BCrypt provider
// opened for the call.
bool BcryptDigest(LPCWSTR algorithm, const void* key, size_t keyLength, const void* data,
                  size_t length, Digest16& out) {
    static const unsigned char kNothing = 0;
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;
    const ULONG flags = key ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0;
    if (keyLength <= ULONG_MAX && length <= ULONG_MAX &&
        BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, flags))) {
        // An empty key still needs an address: a null key would mean "no HMAC".
        PUCHAR secret = key ? static_cast<PUCHAR>(const_cast<void*>(keyLength ? key : &kNothing))
                            : nullptr;
        if (BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, secret,
                                            static_cast<ULONG>(keyLength), 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(
                hash, static_cast<PUCHAR>(const_cast<void*>(length ? data : &kNothing)),
                static_cast<ULONG>(length), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0)))
            ok = true;
    }
    if (hash) BCryptDestroyHash(hash);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok) SetLastErrorNum(ERR_CALL_NOT_IMPLEMENTED);
    return ok;
}

}  // namespace

bool Md5(const void* data, size_t length, Digest16& out) {
    return BcryptDigest(BCRYPT_MD5_ALGORITHM, nullptr, 0, data, length, out);
}

bool Md4(const void* data, size_t length, Digest16& out) {
    return BcryptDigest(BCRYPT_MD4_ALGORITHM, nullptr, 0, data, length, out);
}

bool HmacMd5(const void* key, size_t keyLength, const void* text, size_t textLength, Digest16& out) {
    static const unsigned char kNoKey = 0;
    return BcryptDigest(BCRYPT_MD5_ALGORITHM, key ? key : &kNoKey, keyLength, text, textLength, out);
}
