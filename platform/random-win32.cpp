#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

bool RandomBytes(void* out, size_t length) {
    unsigned char* bytes = static_cast<unsigned char*>(out);
    while (length > 0) {
        const ULONG piece = length > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(length);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        bytes += piece;
        length -= piece;
    }
    return true;
}
