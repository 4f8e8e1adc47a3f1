// The envelope's command lines: what goes between the brackets, and the parameters the
// server's extensions allow.
#include <optional>

#include "mime/message.h"
#include "mime/writer.h"
#include "smtp/address_check.h"
#include "smtp/mail_parameters.h"
#include "smtp/session.h"

namespace {

// The form of the address this server takes. One without any never gets here: the send
// driver's check before the first MAIL ends the run instead.
std::string ServerForm(const EhloExtensions& ext, const std::string& address) {
    const ServerAddress form = AddressForServer(ext, address);
    return form.exitCode == 0 ? form.address : address;
}

}  // namespace

std::optional<uint64_t> SentSize(CMailMessage& message) {
    const std::optional<uint64_t> size = MeasureMessage(message).size;
    if (!size) return std::nullopt;
    return *size + 2;
}

void CSmtpConnection::SetTransactionFacts(const MailFacts& facts, CMailMessage* message) {
    m_mailFacts = facts;
    m_sizedMessage = message;
}

std::string CSmtpConnection::MailCommand(const std::string& sender) const {
    MailFacts facts = m_mailFacts;
    if (m_sizedMessage) facts.size = SentSize(*m_sizedMessage);
    return "MAIL FROM:<" + ServerForm(m_extensions, EnvelopeAddress(sender)) + ">" +
           BuildMailParameters(m_extensions, facts).text + "\r\n";
}

std::string CSmtpConnection::RcptCommand(const std::string& recipient) const {
    return "RCPT TO:<" + ServerForm(m_extensions, recipient) + ">" +
           BuildRcptParameters(m_extensions, m_mailFacts.dsn, recipient) + "\r\n";
}
