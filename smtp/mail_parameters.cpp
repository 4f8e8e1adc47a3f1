#include "smtp/mail_parameters.h"

#include "base/text_util.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "mime/address_idn.h"

namespace {

// RFC 3461 4: NOTIFY and ORCPT may lengthen a RCPT command by at most 500 characters,
// which is all a server must accept.
constexpr size_t kMaxRcptDsnLength = 500;

bool IsAsciiText(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// ORCPT's value (RFC 3461 4.2): an ASCII address as rfc822, any other as utf-8 in the
// 7-bit utf-8-addr-xtext form, which RFC 6533 3 makes safe whether or not the server
// offers SMTPUTF8: the notification then names the address as it was given, where an
// A-label form would name another spelling, and raw UTF-8 would reach a server that
// never agreed to it. "" when the address cannot be written in either.
std::string OriginalRecipient(const std::string& recipient) {
    if (recipient.empty()) return std::string();
    if (IsAsciiText(recipient)) return "rfc822;" + Xtext(recipient);
    const std::string encoded = Utf8AddrXtext(recipient);
    // No further xtext step: the form holds no byte that xtext would change.
    return encoded.empty() ? std::string() : "utf-8;" + encoded;
}

}  // namespace

DsnRequest DsnRequestOf(const RunSettings& settings) {
    return {settings.dsnNotify, settings.dsnRet, settings.dsnEnvid};
}

std::string Xtext(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 33 || c > 126 || c == '+' || c == '=') out += StrFormat("+%02X", c);
        else out += static_cast<char>(c);
    }
    return out;
}

std::string Utf8AddrXtext(std::string_view address) {
    std::string out;
    for (size_t i = 0; i < address.size();) {
        char32_t cp = 0;
        const size_t length = Utf8SequenceAt(address, i, &cp);
        if (length == 0) return std::string();
        i += length;
        if (cp > 0x20 && cp < 0x7F && cp != '\\' && cp != '+' && cp != '=') {
            out += static_cast<char>(cp);
            continue;
        }
        // HEXPOINT writes the controls 01..09 and 10..19 but no other: 00, 0A..0F and
        // 1A..1F have no form.
        if (cp < 0x20 && (cp == 0 || (cp & 0x0F) > 9)) return std::string();
        out += StrFormat("\\x{%02X}", static_cast<unsigned>(cp));
    }
    return out;
}

MailParameters BuildMailParameters(const EhloExtensions& ext, const MailFacts& facts) {
    MailParameters out;
    if (ext.size && facts.size) out.text += " SIZE=" + std::to_string(*facts.size);
    if (ext.eightBitMime && facts.eightBit) out.text += " BODY=8BITMIME";
    if (ext.smtpUtf8 && facts.smtpUtf8) out.text += " SMTPUTF8";
    if (!ext.dsn) {
        out.dsnLeftOut = facts.dsn.Given();
        return out;
    }
    const char* ret = DsnReturnText(facts.dsn.ret);
    if (*ret) out.text += std::string(" RET=") + ret;
    if (!facts.dsn.envid.empty()) out.text += " ENVID=" + Xtext(facts.dsn.envid);
    return out;
}

const char* DsnLeftOutNote() {
    return "Note: the server does not offer DSN, so -NOTIFY, -RET and -ENVID were left out";
}

std::string BuildRcptParameters(const EhloExtensions& ext, const DsnRequest& dsn,
                                const std::string& recipient) {
    if (!ext.dsn || !dsn.Given()) return std::string();
    std::string out;
    const std::string notify = DsnNotifyText(dsn.notify);
    if (!notify.empty()) out += " NOTIFY=" + notify;
    // ORCPT is optional: an address too long for the room left goes without it.
    const std::string original = OriginalRecipient(recipient);
    const std::string orcpt = original.empty() ? std::string() : " ORCPT=" + original;
    if (out.size() + orcpt.size() <= kMaxRcptDsnLength) out += orcpt;
    return out;
}

bool ExceedsSizeLimit(const EhloExtensions& ext, uint64_t size) {
    return ext.size && ext.sizeLimit > 0 && size > ext.sizeLimit;
}

std::string SizeLimitError(uint64_t size, uint64_t limit) {
    return StrFormat(
        "Error: the message is %llu bytes, larger than the server's limit of %llu bytes",
        static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
}

ServerAddress AddressForServer(const EhloExtensions& ext, const std::string& address) {
    const EnvelopeForm form = EnvelopeFormOf(address);
    ServerAddress out;
    switch (form.form) {
        case AddressForm::Invalid:
            out.exitCode = kExitNotOneMailbox;
            out.error = form.error;
            return out;
        case AddressForm::NeedsSmtpUtf8:
            if (!ext.smtpUtf8) {
                out.exitCode = kExitNeedsSmtpUtf8;
                out.error = "Error: the server does not offer SMTPUTF8, which this address "
                            "needs (its local part is not ASCII): " + address;
                return out;
            }
            out.smtpUtf8 = true;
            break;
        case AddressForm::Ascii:
        case AddressForm::ALabel: break;
    }
    out.address = form.address;
    return out;
}
