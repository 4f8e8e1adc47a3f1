#include "core/auth_method.h"

#include <string>

#include "base/text_util.h"

namespace {

constexpr bool SameText(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {}
    return *a == *b;
}

// A method once, a word once, and AUTO's ranks a strict order over mechanisms it can name.
constexpr bool RowsAreConsistent() {
    for (const AuthMethodRow& a : kAuthMethodRows) {
        if (a.autoRank < 0 || (a.autoRank > 0 && *a.saslName == '\0')) return false;
        for (const AuthMethodRow& b : kAuthMethodRows) {
            if (&a == &b) continue;
            if (a.method == b.method) return false;
            if (*a.word != '\0' && SameText(a.word, b.word)) return false;
            if (a.autoRank > 0 && a.autoRank == b.autoRank) return false;
        }
    }
    return true;
}
static_assert(RowsAreConsistent(), "each method, -AUTH word and AUTO rank once");

}  // namespace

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
