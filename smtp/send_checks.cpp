#include "smtp/send_checks.h"

#include <utility>
#include <vector>

#include "base/text_util.h"
#include "core/auth_method.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "mime/address_idn.h"
#include "mime/header_line.h"
#include "mime/message.h"
#include "mime/text_charset.h"
#include "net/auth/bearer_token.h"
#include "platform/file.h"
#include "smtp/address_check.h"

namespace {

// RFC 2978's longest charset name; it also leaves every encoded word room for a
// character within RFC 2047's 75 characters.
constexpr size_t kMaxCharsetLength = 40;
// RFC 5321 4.5.3.1.3: a path is at most 256 octets, its angle brackets included.
constexpr size_t kMaxAddressLength = 254;

// A refused value as it can be shown on one console line.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) out += StrFormat("\\x%02X", c);
        else out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

// Values that would otherwise reach the conversation or the header unchecked; false,
// with the error level set and reported, when one is refused.
bool CheckAddressesAndCharset() {
    RunSettings& s = gSettings;
    if (!IsCharsetName(s.charset)) {
        s.ErrorLevel = kExitBadCharset;
        PrintError("Error: -CHARSET value is not a charset name: " + s.charset);
        return false;
    }
    if (s.charset.size() > kMaxCharsetLength) {
        s.ErrorLevel = kExitBadCharset;
        PrintError("Error: -CHARSET value is longer than 40 characters: " + s.charset);
        return false;
    }
    if (!CarriesMailText(s.charset)) {
        s.ErrorLevel = kExitBadCharset;
        PrintError("Error: -CHARSET names a charset that mail text cannot be written in "
                   "(a line end in it is not CR LF): " + s.charset);
        return false;
    }
    NormalizeAddressList(s.toList);
    NormalizeAddressList(s.ccList);
    NormalizeAddressList(s.bccList);
    CMailMessage scratch;
    for (const std::string* list : {&s.toList, &s.ccList, &s.bccList})
        if (!list->empty()) scratch.AddRecipientList(*list, kRecipientTo);
    // Composition takes the address as given when a display name comes separately.
    auto addressOf = [](const std::string& name, const std::string& text) {
        return name.empty() ? CMailAddress(text).m_address : text;
    };
    std::vector<std::pair<std::string, bool>> checks;
    if (!s.fromAddress.empty()) checks.emplace_back(addressOf(s.fromName, s.fromAddress), true);
    if (!s.envelopeFrom.empty()) checks.emplace_back(CMailAddress(s.envelopeFrom).m_address, true);
    if (!s.replyToAddress.empty())
        checks.emplace_back(addressOf(s.replyToName, s.replyToAddress), false);
    for (int i = 0; i < scratch.RecipientCount(kRecipientTo); ++i)
        checks.emplace_back(scratch.RecipientAt(i, kRecipientTo)->m_address, false);
    for (const auto& [address, sender] : checks) {
        if (!IsSingleMailbox(address, sender)) {
            s.ErrorLevel = kExitNotOneMailbox;
            PrintError("Error: not a single e-mail address: " + Printable(address));
            return false;
        }
        // SMTP allows no longer path, and a header line keeps within 998 octets with it.
        if (address.size() > kMaxAddressLength) {
            s.ErrorLevel = kExitNotOneMailbox;
            PrintError("Error: e-mail address longer than 254 characters: " +
                       Printable(address.substr(0, 60)) + "...");
            return false;
        }
        // Whatever the server, such an address has no form in the envelope or a header.
        const EnvelopeForm form = EnvelopeFormOf(EnvelopeAddress(address));
        if (form.form == AddressForm::Invalid) {
            s.ErrorLevel = kExitNotOneMailbox;
            PrintError(form.error);
            return false;
        }
    }
    return true;
}

bool CheckCredentialValues() {
    RunSettings& s = gSettings;
    if (!UsesBearerToken(s.authMethod)) return true;
    if (!IsBearerFieldValue(s.userName)) {
        s.ErrorLevel = kExitBadCredentialValue;
        PrintError("Error: -USER value holds a control character: " + Printable(s.userName));
        return false;
    }
    if (!IsBearerToken(s.password)) {
        // The token is a secret: the message says what is wrong, never what it holds.
        s.ErrorLevel = kExitBadCredentialValue;
        PrintError("Error: -PASS value is not an OAuth 2.0 access token (letters, digits and "
                   "-._~+/= only)");
        return false;
    }
    return true;
}

// Extra header lines folded to the line limit, or refused.
bool CheckHeaderLines(CMailMessage& message) {
    RunSettings& s = gSettings;
    for (std::string& line : message.m_headerLines) {
        std::string folded;
        const HeaderLineCheck check = FoldHeaderLine(line, folded);
        if (check == HeaderLineCheck::Ok) {
            line = folded;
            continue;
        }
        s.ErrorLevel = kExitBadHeaderLine;
        PrintError(std::string(check == HeaderLineCheck::ControlByte
                                   ? "Error: header line holds a control character: "
                                   : "Error: header line longer than 998 characters cannot be folded: ") +
                   Printable(line.substr(0, 60)));
        return false;
    }
    return true;
}

// Saving over one of the message's own inputs would destroy it before it is read.
bool CheckSaveTarget(const CMailMessage& message) {
    RunSettings& s = gSettings;
    if (s.saveEmlFile == "-") return true;  // standard output is no input's file
    std::vector<std::string> inputs;
    if (!s.htmlFile.empty()) inputs.push_back(s.htmlFile);
    std::vector<const CMailBodyPart*> parts = {&message.m_root};
    while (!parts.empty()) {
        const CMailBodyPart* part = parts.back();
        parts.pop_back();
        if (!part->m_filePath.empty()) inputs.push_back(part->m_filePath);
        for (const auto& child : part->m_children) parts.push_back(child.get());
    }
    for (const std::string& input : inputs) {
        if (!IsSameFile(s.saveEmlFile, input)) continue;
        s.ErrorLevel = kExitEmlIsAnInput;
        PrintError("Error: -SAVEEML names an input of the message: " + input);
        return false;
    }
    return true;
}
