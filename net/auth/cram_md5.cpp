#include "net/auth/cram_md5.h"

#include "net/auth/auth_crypto.h"
#include "net/auth/sasl_line.h"
#include "net/auth/secret_wipe.h"

std::string CramMd5Challenge(const std::string& reply) {
    std::string challenge = DecodedPrompt(reply);
    const size_t zero = challenge.find('\0');
    if (zero != std::string::npos) challenge.resize(zero);
    return challenge;
}

bool CramMd5Answer(const std::string& challenge, const std::string& user,
                   const std::string& password, std::string& line) {
    Wipe(line);
    Digest16 digest;
    const bool made = HmacMd5(password, challenge, digest);
    std::string hex = made ? HexDigest(digest, false) : std::string();
    WipeBytes(digest.data(), digest.size());
    CWipeOnExit wipeHex(hex);
    if (!made) return false;
    std::string response;
    CWipeOnExit wipe(response);
    response.reserve(user.size() + 1 + hex.size());
    response.append(user).append(" ").append(hex);
    line = SaslLine("", response);
    return true;
}
