#include "platform/exception.h"

#include <algorithm>
#include <cstring>

bool CBaseException::GetErrorMessage(char* buffer, size_t size) const {
    if (!buffer || size == 0) return false;
    buffer[0] = '\0';
    const std::string text = ErrorMessage();
    if (text.empty()) return false;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return true;
}
