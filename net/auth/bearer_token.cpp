#include "net/auth/bearer_token.h"

#include <string_view>

bool IsBearerToken(const std::string& token) {
    if (token.empty()) return false;
    for (char c : token) {
        const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                   (c >= '0' && c <= '9');
        if (!letterOrDigit && std::string_view("-._~+/=").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

bool IsBearerFieldValue(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}
