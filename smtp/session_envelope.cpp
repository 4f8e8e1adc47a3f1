// The envelope's command lines: what goes between the brackets, and the parameters the
// server's extensions allow.
#include "base/text_util.h"
#include "smtp/address_check.h"
#include "smtp/session.h"

std::string CSmtpConnection::MailCommand(const std::string& sender) const {
    return StrFormat("MAIL FROM:<%s>\r\n", EnvelopeAddress(sender).c_str());
}

std::string CSmtpConnection::RcptCommand(const std::string& recipient) const {
    return StrFormat("RCPT TO:<%s>\r\n", recipient.c_str());
}
