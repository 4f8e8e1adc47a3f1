// The parameters after MAIL FROM:<...> and RCPT TO:<...>, each only when the server
// offers its extension: SIZE (RFC 1870), BODY=8BITMIME (RFC 6152), SMTPUTF8 (RFC 6531)
// and the delivery status notifications (RFC 3461); and the checks that must stop a
// transaction before MAIL: a message over the announced size, an address that this
// server cannot take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "smtp/ehlo_offers.h"

struct RunSettings;

// What -NOTIFY, -RET and -ENVID asked for (kNotify* bits and kRet* of app/settings.h;
// 0 and "" where not given).
struct DsnRequest {
    int notify = 0;
    int ret = 0;
    std::string envid;

    bool Given() const { return notify != 0 || ret != 0 || !envid.empty(); }
};
DsnRequest DsnRequestOf(const RunSettings& settings);

// What MAIL's parameters depend on besides the server's offers.
struct MailFacts {
    std::optional<uint64_t> size;  // the message's size in bytes, when known before DATA
    bool eightBit = false;         // a sent message file holds bytes above 127
    bool smtpUtf8 = false;         // an address of the transaction needs SMTPUTF8
    DsnRequest dsn;
};

struct MailParameters {
    std::string text;         // each parameter led by a space, e.g. " SIZE=1234 RET=HDRS"
    bool dsnLeftOut = false;  // DSN settings were given, but the server offers no DSN
};

// SIZE, BODY=8BITMIME, SMTPUTF8, RET and ENVID, in that order.
MailParameters BuildMailParameters(const EhloExtensions& ext, const MailFacts& facts);
// The line that says so once a run, for dsnLeftOut.
const char* DsnLeftOutNote();

// NOTIFY and ORCPT, when the server offers DSN and DSN settings were given; "" else.
// recipient: the address as given (UTF-8), which ORCPT names as the original one.
std::string BuildRcptParameters(const EhloExtensions& ext, const DsnRequest& dsn,
                                const std::string& recipient);

// xtext (RFC 3461 4): "+XX" for "+", "=" and every byte outside 33..126.
std::string Xtext(std::string_view text);
// utf-8-addr-xtext (RFC 6533 3): every character but graphic ASCII other than "\", "+"
// and "=" as \x{HEX}; ASCII only. "" when the text is not UTF-8 or holds a control
// character that the form cannot write.
std::string Utf8AddrXtext(std::string_view address);

// True when the server announced a size limit (SIZE with a number above 0) and the
// message is larger: it would be refused after all its bytes were sent.
bool ExceedsSizeLimit(const EhloExtensions& ext, uint64_t size);
// The error line of such a message, with kExitMessageTooBig.
std::string SizeLimitError(uint64_t size, uint64_t limit);

// One address as this server takes it between the brackets, or why it cannot.
struct ServerAddress {
    int exitCode = 0;       // 0: it can go; kExitNotOneMailbox or kExitNeedsSmtpUtf8
    std::string error;      // the error line, naming the address
    std::string address;    // what goes between the brackets
    bool smtpUtf8 = false;  // MAIL must carry SMTPUTF8 for it
};
// See EnvelopeFormOf (mime/address_idn.h). A local part that is not ASCII ends the run
// before MAIL when the server does not offer SMTPUTF8: no other form of it reaches the
// same mailbox.
ServerAddress AddressForServer(const EhloExtensions& ext, const std::string& address);
