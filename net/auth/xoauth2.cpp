#include "net/auth/xoauth2.h"

#include "net/auth/bearer_token.h"

std::string Xoauth2InitialResponse(const std::string& user, const std::string& token) {
    if (!IsBearerFieldValue(user) || !IsBearerToken(token)) return std::string();
    std::string out;
    // Sized once, so no reallocation leaves a copy of the token behind unwiped.
    out.reserve(5 + user.size() + 13 + token.size() + 2);
    out.append("user=").append(user).append("\x01" "auth=Bearer ").append(token).append("\x01\x01");
    return out;
}
