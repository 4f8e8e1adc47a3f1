#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

// The kernel's generator directly: going through the TLS library here would load and
// configure it on every run, even one that never speaks TLS.
bool RandomBytes(void* out, size_t length) {
    unsigned char* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = getrandom(bytes + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
