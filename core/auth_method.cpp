#include "core/auth_method.h"

#include <string>

#include "base/text_util.h"

const AuthMethodRow* FindAuthMethod(int method) {
    for (const AuthMethodRow& row : kAuthMethodRows)
        if (row.method == method) return &row;
    return nullptr;
}

int AuthMethodOfWord(std::string_view word) {
    for (const AuthMethodRow& row : kAuthMethodRows)
        if (*row.word != '\0' && EqualsNoCase(std::string(word), row.word)) return row.method;
    return -1;
}

const char* SaslMechanismName(int method) {
    const AuthMethodRow* row = FindAuthMethod(method);
    return row ? row->saslName : "";
}

bool UsesBearerToken(int method) {
    const AuthMethodRow* row = FindAuthMethod(method);
    return row && row->bearerToken;
}
