// Domain names to A-labels with libidn2.
#include <idn2.h>

#include "mime/idn.h"

namespace {

bool Convert(const std::string& name, int flags, std::string& ascii) {
    char* out = nullptr;
    if (idn2_to_ascii_8z(name.c_str(), &out, flags) != IDN2_OK) return false;
    ascii = out;
    idn2_free(out);
    return true;
}

}  // namespace

bool DomainToAscii(const std::string& name, std::string& ascii) {
    // IDNA2008 first, so that "ß" keeps its own A-label; a name that only IDNA2003 took
    // (a symbol, say) still gets the A-label it had there rather than none.
    return Convert(name, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT, ascii) ||
           Convert(name, IDN2_TRANSITIONAL | IDN2_NFC_INPUT, ascii);
}
