// The form in which one envelope address can travel: an ASCII address as it is, a domain
// that is not ASCII as its A-labels (RFC 5891), a local part that is not ASCII only as
// UTF-8 to a server that offers SMTPUTF8 (RFC 6531), which nothing can stand in for.
#pragma once

#include <string>

enum class AddressForm {
    Ascii,          // every byte ASCII: sent as it is
    ALabel,         // only the domain is not ASCII: sent with its A-labels
    NeedsSmtpUtf8,  // the local part is not ASCII: sent as UTF-8, and only with SMTPUTF8
    Invalid,        // no form of it can be sent
};

struct EnvelopeForm {
    AddressForm form = AddressForm::Ascii;
    std::string address;  // what goes between the angle brackets; empty when Invalid
    std::string error;    // Invalid: the error line, naming the address
};

// address: as given, without angle brackets; "" (the null sender) passes as it is. The
// domain follows the last "@"; a domain that is not ASCII is written with A-labels even
// beside a UTF-8 local part, as every server and DNS take that form, and without a
// trailing root dot, which RFC 5321's Domain does not have. Invalid: bytes that are not
// UTF-8, an empty local part or domain, a domain that is not a host name after the
// conversion.
EnvelopeForm EnvelopeFormOf(const std::string& address);

// The address as a header writes it: a domain that is not ASCII as its A-labels, which
// every server takes, and the local part as given, UTF-8 included (RFC 6532; the
// envelope check sees that such a message goes only with SMTPUTF8). An address without
// an envelope form stays as it is.
std::string HeaderAddressOf(const std::string& address);
