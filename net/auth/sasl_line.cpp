#include "net/auth/sasl_line.h"

#include <cstring>

#include "base/base64.h"
#include "net/auth/base64_lenient.h"

std::string SaslLine(const std::string& prefix, const void* data, size_t length) {
    const size_t encoded = Base64EncodedLength(length, true);
    std::string line(prefix.size() + encoded + 2, '\0');
    std::memcpy(line.data(), prefix.data(), prefix.size());
    if (length > 0) Base64EncodeTo(data, length, true, line.data() + prefix.size());
    line[line.size() - 2] = '\r';
    line[line.size() - 1] = '\n';
    return line;
}

std::string SaslLine(const std::string& prefix, const std::string& bytes) {
    return SaslLine(prefix, bytes.data(), bytes.size());
}

std::string ClearLine(const std::string& text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    return line;
}

std::string ReplyPrompt(const std::string& reply) {
    if (reply.size() <= 4) return std::string();
    std::string text = reply.substr(4);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    return text;
}

std::string DecodedPrompt(const std::string& reply) {
    return Base64DecodeLenient(ReplyPrompt(reply));
}
