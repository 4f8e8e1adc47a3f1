#include "net/auth/bearer_exchange.h"

#include "net/auth/oauthbearer.h"
#include "net/auth/sasl_line.h"
#include "net/auth/xoauth2.h"
#include "net/secret_wipe.h"
#include "net/socket.h"
#include "smtp/mail_exception.h"
#include "smtp/session.h"

namespace {

// A reply code, or 0 when no complete reply came in time.
int ReadReplyCode(CSmtpConnection& c) {
    std::string text;
    try {
        return c.ReadReply(text) ? c.LastReplyCode() : 0;
    } catch (const CWSocketException& e) {
        throw SocketFailure(e);
    }
}

// Sends one line; with a visible length the trace shows only that much and a mask.
void SendLine(CSmtpConnection& c, const std::string& line, size_t visible, bool secret,
              uint32_t error) {
    try {
        c.RefuseStrayBytes(error);
        if (secret) c.SendSecret(line, visible);
        else c.Send(line);
    } catch (const CWSocketException& e) {
        throw SocketFailure(e);
    }
}

void Exchange(CSmtpConnection& c, const std::string& mechanism, const std::string& response,
              const std::string& errorAck, uint32_t error) {
    // A value that cannot travel is never sent (the send checks refuse it before this).
    if (response.empty()) throw CMyException(ProtocolErrorCode(error), std::string());
    const std::string command = "AUTH " + mechanism + " ";
    std::string line = SaslLine(command, response);
    CWipeOnExit wipeLine(line);
    SendLine(c, line, command.size(), true, error);

    const int code = ReadReplyCode(c);
    if (code == 235) return;
    if (code == 334) {
        // The server described its refusal; the exchange must still be finished by the
        // client before the server gives its final reply.
        SendLine(c, SaslLine("", errorAck), 0, false, error);
        ReadReplyCode(c);
    }
    throw CMyException(ProtocolErrorCode(error), c.LastResponse());
}

}  // namespace

void AuthXoauth2(CSmtpConnection& c, const std::string& user, const std::string& token) {
    std::string response = Xoauth2InitialResponse(user, token);
    CWipeOnExit wipe(response);
    Exchange(c, "XOAUTH2", response, kXoauth2ErrorAck, kErrXoauth2);
}

void AuthOauthBearer(CSmtpConnection& c, const std::string& user, const std::string& token,
                     const std::string& host, unsigned port) {
    std::string response = OauthBearerInitialResponse(user, token, host, port);
    CWipeOnExit wipe(response);
    Exchange(c, "OAUTHBEARER", response, kOauthBearerErrorAck, kErrOauthBearer);
}
