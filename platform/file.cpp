#include "platform/file.h"

bool IsSameFile(const std::string& a, const std::string& b) {
    FileIdentity ia, ib;
    return IdentityOf(a, ia) && IdentityOf(b, ib) && ia == ib;
}
