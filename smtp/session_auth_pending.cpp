// Temporary: the authentication exchanges are not built yet, so asking for one fails
// as a refused AUTH command.
#include "smtp/session.h"

int CSmtpConnection::AuthLogin(const std::string&, const std::string&) {
    throw CMyException(ProtocolErrorCode(525), LastResponse());
}

int CSmtpConnection::AuthPlain(const std::string&, const std::string&) {
    throw CMyException(ProtocolErrorCode(525), LastResponse());
}

int CSmtpConnection::AuthPlainOld(const std::string&, const std::string&) {
    throw CMyException(ProtocolErrorCode(525), LastResponse());
}

int CSmtpConnection::AuthCramMd5(const std::string&, const std::string&) {
    throw CMyException(ProtocolErrorCode(525), LastResponse());
}

int CSmtpConnection::AuthenticateNtlm(const std::string&, const std::string&) {
    throw CMyException(ProtocolErrorCode(525), LastResponse());
}
