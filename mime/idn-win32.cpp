// Domain names to A-labels with Windows' own IdnToAscii (normaliz).
#include <windows.h>

#include "base/text_util.h"
#include "mime/idn.h"

namespace {

// The longest domain name DNS holds, and so the longest A-label form.
constexpr int kMaxAsciiName = 255;

}  // namespace

bool DomainToAscii(const std::string& name, std::string& ascii) {
    const std::u16string wide = Utf8ToUtf16(name);
    if (wide.empty()) return false;
    wchar_t out[kMaxAsciiName + 1];
    const int length = IdnToAscii(0, reinterpret_cast<LPCWSTR>(wide.data()),
                                  static_cast<int>(wide.size()), out, kMaxAsciiName);
    if (length <= 0) return false;
    // The A-label form is ASCII by its definition; anything else is not taken on trust.
    std::string result;
    for (int i = 0; i < length; ++i) {
        if (out[i] == 0 || out[i] > 0x7E) return false;
        result += static_cast<char>(out[i]);
    }
    ascii = result;
    return true;
}
