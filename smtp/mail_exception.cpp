#include "smtp/mail_exception.h"

#include "net/socket.h"
#include "platform/errors.h"
#include "smtp/mail_errors.h"

std::string CMyException::ErrorMessage() const {
    if (TimedOut()) return TimeoutText(m_code, m_waitedMs);
    if (FacilityOf(m_code) == kFacilityProtocol) return ProtocolErrorText(m_code & 0xFFFF);
    return SystemErrorText(m_code);
}

CMyException SocketFailure(const CWSocketException& e) { return SystemFailure(e.Error()); }
