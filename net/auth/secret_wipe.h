// Overwriting secrets (passwords and every form derived from them) once they are no
// longer needed, in a way the compiler may not drop as a dead store.
#pragma once

#include <string.h>  // explicit_bzero: needs no TLS library loaded

#include <cstddef>

#ifdef _WIN32
inline void WipeBytes(void* data, size_t length) {
    // Stores through a volatile pointer are never dropped.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    if (p)
        while (length--) *p++ = 0;
}
#else
inline void WipeBytes(void* data, size_t length) {
    if (data && length) explicit_bzero(data, length);
}
#endif

// std::string, std::u16string, std::vector<uint8_t>: the whole buffer, including bytes
// past the current size that an earlier, longer content left behind; then empty.
template <class Container>
void Wipe(Container& secret) {
    secret.resize(secret.capacity());
    WipeBytes(secret.data(), secret.size() * sizeof(secret[0]));
    secret.clear();
}

// Wipes a secret when its scope ends, on the normal and the exceptional path alike.
template <class Container>
class CWipeOnExit {
public:
    explicit CWipeOnExit(Container& secret) : m_secret(secret) {}
    ~CWipeOnExit() { Wipe(m_secret); }
    CWipeOnExit(const CWipeOnExit&) = delete;
    CWipeOnExit& operator=(const CWipeOnExit&) = delete;

private:
    Container& m_secret;
};
