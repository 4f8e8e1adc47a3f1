// Texts kept scrambled in the binary and turned into text only where they are used, so
// that a casual edit of the executable does not change them.
#pragma once

#include <array>
#include <cstddef>
#include <string>

template <size_t N>
class Scrambled {
public:
    constexpr explicit Scrambled(const char (&text)[N]) {
        for (size_t i = 0; i < N; ++i) m_bytes[i] = static_cast<char>(text[i] ^ kKey);
    }
    std::string Text() const {
        std::string out(N - 1, '\0');
        for (size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<char>(m_bytes[i] ^ kKey);
        return out;
    }

private:
    static constexpr char kKey = 0x5A;
    std::array<char, N> m_bytes{};
};
