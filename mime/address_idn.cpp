#include "mime/address_idn.h"

#include <string_view>

#include "base/text_util.h"
#include "mime/idn.h"

namespace {

// RFC 1035: a label holds at most 63 octets, a name written with dots at most 253.
constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxDomain = 253;
// Enough of a refused address to recognise it on one console line.
constexpr size_t kMaxShownAddress = 300;

bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceAt(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// The address for an error line: a byte that starts no UTF-8 character as \xHH, so the
// console shows what was wrong with it rather than a replacement sign.
std::string ShownAddress(const std::string& address) {
    std::string out;
    for (size_t i = 0; i < address.size();) {
        const size_t length = Utf8SequenceAt(address, i);
        if (length == 0) {
            out += StrFormat("\\x%02X", static_cast<unsigned char>(address[i]));
            ++i;
        } else {
            out.append(address, i, length);
            i += length;
        }
    }
    return out.size() > kMaxShownAddress ? CutUtf8(out, kMaxShownAddress) + "..." : out;
}

bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when every label of a dotted name passes the test.
template <typename Test>
bool EveryLabel(std::string_view name, Test test) {
    while (true) {
        const size_t dot = name.find('.');
        if (!test(name.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        name.remove_prefix(dot + 1);
    }
}

// RFC 5321's Domain: labels of letters, digits and inner hyphens. The IDNA libraries
// pass some names that are none (an empty label where a character was mapped away, an
// underscore), so their result is held to it here, once for both platforms.
bool IsHostName(std::string_view name) {
    if (name.empty() || name.size() > kMaxDomain) return false;
    return EveryLabel(name, [](std::string_view label) {
        if (label.empty() || label.size() > kMaxLabel) return false;
        if (!IsLetterOrDigit(label.front()) || !IsLetterOrDigit(label.back())) return false;
        for (char c : label)
            if (!IsLetterOrDigit(c) && c != '-') return false;
        return true;
    });
}

// RFC 5891 4.2.3.1, which not every library holds a name to (IdnToAscii takes
// "-bü"): no hyphen at either end of a label, and none in the third and fourth places of
// a label that is not ASCII.
bool HyphensInPlace(std::string_view name) {
    return EveryLabel(name, [](std::string_view label) {
        if (!label.empty() && (label.front() == '-' || label.back() == '-')) return false;
        if (IsAscii(label)) return true;
        // Two characters in, not two bytes: the label is valid UTF-8 by now.
        size_t third = 0;
        for (int k = 0; k < 2 && third < label.size(); ++k) third += Utf8SequenceAt(label, third);
        return label.substr(third, 2) != "--";
    });
}

EnvelopeForm Refused(const char* why, const std::string& address) {
    return {AddressForm::Invalid, std::string(),
            std::string("Error: ") + why + ": " + ShownAddress(address)};
}

constexpr const char* kNotADomain = "the domain of this address is not a valid domain name";
constexpr const char* kNotAnIdn =
    "the domain of this address is not a valid international domain name";

}  // namespace

EnvelopeForm EnvelopeFormOf(const std::string& address) {
    const size_t at = address.rfind('@');
    if (at != std::string::npos) {
        if (at == 0) return Refused("this address has an empty local part", address);
        if (at + 1 == address.size()) return Refused("this address has an empty domain", address);
    }
    if (IsAscii(address)) return {AddressForm::Ascii, address, std::string()};
    if (!IsUtf8(address)) return Refused("this address is not valid UTF-8", address);

    const std::string local = at == std::string::npos ? address : address.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    const AddressForm form = IsAscii(local) ? AddressForm::ALabel : AddressForm::NeedsSmtpUtf8;
    if (IsAscii(domain)) return {form, address, std::string()};

    // The conversion is asked only about names: a control byte, a blank or an address
    // literal in brackets never is one.
    for (unsigned char c : domain)
        if (c <= 0x20 || c == 0x7F || c == '[' || c == ']')
            return Refused(kNotADomain, address);
    std::string name = domain;
    if (name.back() == '.') name.pop_back();
    std::string ascii;
    if (!HyphensInPlace(name) || !DomainToAscii(name, ascii))
        return Refused(kNotAnIdn, address);
    if (!ascii.empty() && ascii.back() == '.') ascii.pop_back();
    if (!IsHostName(ascii))
        return Refused(kNotAnIdn, address);
    return {form, local + "@" + ascii, std::string()};
}

std::string HeaderAddressOf(const std::string& address) {
    const EnvelopeForm form = EnvelopeFormOf(address);
    return form.form == AddressForm::Invalid ? address : form.address;
}
