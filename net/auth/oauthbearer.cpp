#include "net/auth/oauthbearer.h"

#include "net/auth/bearer_token.h"

std::string Gs2SaslName(const std::string& user) {
    std::string out;
    out.reserve(user.size());
    for (char c : user) {
        if (c == '=') out += "=3D";
        else if (c == ',') out += "=2C";
        else out += c;
    }
    return out;
}

std::string OauthBearerInitialResponse(const std::string& user, const std::string& token,
                                       const std::string& host, unsigned port) {
    if (!IsBearerFieldValue(user) || !IsBearerFieldValue(host) || !IsBearerToken(token))
        return std::string();
    const std::string name = Gs2SaslName(user);
    const std::string portText = std::to_string(port);
    std::string out;
    // Sized once, so no reallocation leaves a copy of the token behind unwiped.
    out.reserve(4 + name.size() + 2 + 6 + host.size() + 6 + portText.size() + 13 +
                token.size() + 2);
    out.append("n,");
    if (!name.empty()) out.append("a=").append(name);
    out.append(",\x01" "host=").append(host);
    out.append("\x01" "port=").append(portText);
    out.append("\x01" "auth=Bearer ").append(token).append("\x01\x01");
    return out;
}
