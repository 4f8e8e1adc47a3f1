#include "mime/address_idn.h"

#include <gtest/gtest.h>

#include <string>

#include "mime/idn.h"

namespace {

using F = AddressForm;

TEST(AddressIdn, EnvelopeForms) {
    const std::string label63(63, 'a');
    const struct {
        const char* name;
        std::string address;
        AddressForm form;
        std::string sent;
    } cases[] = {
        {"ASCII as it is", "Bob.Smith@Example.COM", F::Ascii, "Bob.Smith@Example.COM"},
        {"ASCII with a trailing dot, as it is", "bob@example.com.", F::Ascii, "bob@example.com."},
        {"null sender", "", F::Ascii, ""},
        {"a local part alone", "postmaster", F::Ascii, "postmaster"},
        {"domain to its A-label", "user@b\xC3\xBC" "cher.example", F::ALabel, "user@xn--bcher-kva.example"},
        {"upper case maps to the same A-label", "user@B\xC3\x9C" "CHER.example", F::ALabel,
         "user@xn--bcher-kva.example"},
        {"decomposed input is normalised first", "user@bu\xCC\x88" "cher.example", F::ALabel,
         "user@xn--bcher-kva.example"},
        {"the root dot is dropped", "user@b\xC3\xBC" "cher.example.", F::ALabel, "user@xn--bcher-kva.example"},
        {"the domain follows the last @", "\"a@b\"@b\xC3\xBC" "cher.example", F::ALabel,
         "\"a@b\"@xn--bcher-kva.example"},
        {"local part not ASCII", "j\xC3\xB6s\xC3\xA9@example.com", F::NeedsSmtpUtf8,
         "j\xC3\xB6s\xC3\xA9@example.com"},
        {"both not ASCII", "j\xC3\xB6s\xC3\xA9@b\xC3\xBC" "cher.example", F::NeedsSmtpUtf8,
         "j\xC3\xB6s\xC3\xA9@xn--bcher-kva.example"},
        {"a local part alone, not ASCII", "j\xC3\xB6s\xC3\xA9", F::NeedsSmtpUtf8, "j\xC3\xB6s\xC3\xA9"},
        {"a label of 63 after conversion", "u@" + label63.substr(0, 55) + "\xC3\xBC.example", F::ALabel,
         "u@xn--" + label63.substr(0, 55) + "-8yf.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EnvelopeForm got = EnvelopeFormOf(c.address);
        EXPECT_EQ(got.form, c.form) << got.error;
        EXPECT_EQ(got.address, c.sent);
        EXPECT_EQ(got.error, "");
    }
}

TEST(AddressIdn, AddressesNoFormCanCarry) {
    const std::string notDomain = "Error: the domain of this address is not a valid domain name: ";
    const std::string notIdn = "Error: the domain of this address is not a valid international domain name: ";
    const struct {
        const char* name;
        std::string address;
        std::string error;
    } cases[] = {
        {"empty local part", "@example.com", "Error: this address has an empty local part: @example.com"},
        {"empty local part, IDN domain", "@b\xC3\xBC" "cher.example",
         "Error: this address has an empty local part: @b\xC3\xBC" "cher.example"},
        {"empty domain", "j\xC3\xB6s\xC3\xA9@", "Error: this address has an empty domain: j\xC3\xB6s\xC3\xA9@"},
        // Latin-1 bytes, shown as such rather than as replacement signs.
        {"not UTF-8", "j\xF6s\xE9@example.com", "Error: this address is not valid UTF-8: j\\xF6s\\xE9@example.com"},
        {"overlong UTF-8", "user@\xC0\xAF.example", "Error: this address is not valid UTF-8: user@\\xC0\\xAF.example"},
        {"blank in the domain", "user@b\xC3\xBC cher.example", notDomain + "user@b\xC3\xBC cher.example"},
        {"address literal", "user@[b\xC3\xBC]", notDomain + "user@[b\xC3\xBC]"},
        {"empty label", "user@b\xC3\xBC..example", notIdn + "user@b\xC3\xBC..example"},
        {"leading hyphen", "user@-b\xC3\xBC.example", notIdn + "user@-b\xC3\xBC.example"},
        {"trailing hyphen", "user@b\xC3\xBC-.example", notIdn + "user@b\xC3\xBC-.example"},
        {"hyphens in the third and fourth places", "user@b\xC3\xBC--x.example",
         notIdn + "user@b\xC3\xBC--x.example"},
        {"underscore", "user@a_b\xC3\xBC.example", notIdn + "user@a_b\xC3\xBC.example"},
        {"a label too long after conversion", "u@" + std::string(60, 'a') + "\xC3\xBC.example",
         notIdn + "u@" + std::string(60, 'a') + "\xC3\xBC.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EnvelopeForm got = EnvelopeFormOf(c.address);
        EXPECT_EQ(got.form, F::Invalid);
        EXPECT_EQ(got.address, "");
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(AddressIdn, DomainToAsciiUsesTheSystemLibrary) {
    std::string ascii;
    ASSERT_TRUE(DomainToAscii("b\xC3\xBC" "cher.example", ascii));
    EXPECT_EQ(ascii, "xn--bcher-kva.example");
    ASSERT_TRUE(DomainToAscii("\xE4\xBE\x8B\xE3\x81\x88.jp", ascii));
    EXPECT_EQ(ascii, "xn--r8jz45g.jp");
}

}  // namespace
