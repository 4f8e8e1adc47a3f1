// The session side of the SMTP authentication exchanges of CSmtpConnection and its NTLM
// transport: each sends the lines its mechanism builds (net/auth/) and expects the
// replies. Every line that carries a credential goes through SendSecret, so the -DEBUGX
// trace shows the command word and mechanism but never user names, passwords, tokens or
// digests.
#include <utility>

#include "core/auth_method.h"
#include "net/auth/cram_md5.h"
#include "net/auth/login.h"
#include "net/auth/ntlm.h"
#include "net/auth/ntlm_auth.h"
#include "net/auth/oauthbearer.h"
#include "net/auth/plain.h"
#include "net/auth/sasl_line.h"
#include "net/auth/secret_wipe.h"
#include "net/auth/xoauth2.h"
#include "net/socket.h"
#include "platform/errors.h"
#include "smtp/mail_exception.h"
#include "smtp/session.h"

namespace {

// Code of the transport operations for a reply other than the expected one.
constexpr int kUnexpectedReply = 59;

[[noreturn]] void Refused(const CSmtpConnection& c, uint32_t error) {
    throw CMyException(ProtocolErrorCode(error), c.LastResponse());
}

// Reads a reply; a socket failure becomes a system error as for every command.
bool Expect(CSmtpConnection& c, int code) {
    try {
        return c.ExpectReply(code);
    } catch (const CWSocketException& e) {
        throw SocketFailure(e);
    }
}

// Sends a line that carries a credential (the trace masks all of it) and expects code,
// else raises error. The line is wiped whatever happens.
void SecretStep(CSmtpConnection& c, std::string&& line, int code, uint32_t error) {
    CWipeOnExit wipe(line);
    try {
        c.RefuseStrayBytes(error);
        c.SendSecret(line, 0);
    } catch (const CWSocketException& e) {
        throw SocketFailure(e);
    }
    if (!Expect(c, code)) Refused(c, error);
}

// 0, or the error number of a failed send.
int SendTokenLine(CSmtpConnection& c, const std::string& line, size_t visible) {
    try {
        c.SendSecret(line, visible);
    } catch (const CWSocketException& e) {
        return e.Error();
    } catch (const CMyException& e) {
        return static_cast<int>(e.Code());
    }
    return 0;
}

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

// The OAuth 2.0 token mechanisms: one AUTH line with the initial response, then 235, or
// a 334 error document that the client acknowledges before the server's final refusal.
void BearerExchange(CSmtpConnection& c, const std::string& mechanism, const std::string& response,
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

void CSmtpConnection::AuthLogin(const std::string& user, const std::string& password) {
    Command("AUTH LOGIN\r\n", 334, kErrLoginAuth);
    if (!LoginAsks(LastResponse(), LoginPrompt::UserName)) Refused(*this, kErrLoginNoUserPrompt);
    SecretStep(*this, LoginAnswer(user), 334, kErrLoginUser);
    if (!LoginAsks(LastResponse(), LoginPrompt::Password)) Refused(*this, kErrLoginNoPasswordPrompt);
    SecretStep(*this, LoginAnswer(password), 235, kErrLoginPassword);
}

void CSmtpConnection::AuthPlain(const std::string& user, const std::string& password) {
    Command("AUTH PLAIN\r\n", 334, kErrPlainAuth);
    SecretStep(*this, PlainAnswer(user, password), 235, kErrPlainPassword);
}

void CSmtpConnection::AuthPlainOld(const std::string& user, const std::string& password) {
    Command("AUTH PLAIN\r\n", 334, kErrPlainAuth);
    if (!PlainOldAsks(LastResponse(), LoginPrompt::UserName)) Refused(*this, kErrPlainNoUserPrompt);
    SecretStep(*this, PlainOldAnswer(user), 334, kErrPlainUser);
    if (!PlainOldAsks(LastResponse(), LoginPrompt::Password)) Refused(*this, kErrPlainNoPasswordPrompt);
    SecretStep(*this, PlainOldAnswer(password), 235, kErrPlainPassword);
}

void CSmtpConnection::AuthCramMd5(const std::string& user, const std::string& password) {
    Command("AUTH CRAM-MD5\r\n", 334, kErrCramMd5Auth);
    std::string line;
    if (!CramMd5Answer(CramMd5Challenge(LastResponse()), user, password, line))
        throw SystemFailure(GetLastErrorNum());
    SecretStep(*this, std::move(line), 235, kErrCramMd5Response);
}

void CSmtpConnection::AuthXoauth2(const std::string& user, const std::string& token) {
    std::string response = Xoauth2InitialResponse(user, token);
    CWipeOnExit wipe(response);
    BearerExchange(*this, "XOAUTH2", response, kXoauth2ErrorAck, kErrXoauth2);
}

void CSmtpConnection::AuthOauthBearer(const std::string& user, const std::string& token) {
    std::string response = OauthBearerInitialResponse(user, token, m_serverHost, m_serverPort);
    CWipeOnExit wipe(response);
    BearerExchange(*this, "OAUTHBEARER", response, kOauthBearerErrorAck, kErrOauthBearer);
}

namespace {

// The NTLM exchange carries its tokens over this session: the negotiate and authenticate
// tokens as masked AUTH lines, the challenge from a 334 reply.
class CSmtpNtlm final : public CNtlmAuth {
public:
    explicit CSmtpNtlm(CSmtpConnection& connection) : m_c(connection) {}

protected:
    int SendNtlmNegotiate(const uint8_t* token, uint32_t length) override {
        return SendTokenLine(m_c, NtlmNegotiateLine(token, length), kNtlmCommand.size());
    }
    int ReceiveNtlmChallenge(uint8_t* buffer, uint32_t capacity, uint32_t* length) override {
        if (!Expect(m_c, 334)) return kUnexpectedReply;
        return NtlmChallengeToken(m_c.LastResponse(), buffer, capacity, length);
    }
    int SendNtlmAuthenticate(const uint8_t* token, uint32_t length) override {
        int sent = SendTokenLine(m_c, NtlmAuthenticateLine(token, length), 0);
        if (sent != 0) return sent;
        return Expect(m_c, 235) ? 0 : kUnexpectedReply;
    }

private:
    CSmtpConnection& m_c;
};

}  // namespace

void CSmtpConnection::AuthNtlm(const std::string& user, const std::string& password) {
    // The exchange's identity and context live only as long as the exchange.
    CSmtpNtlm ntlm(*this);
    const int status = ntlm.Authenticate(user, password);
    // Negative: the security service's status; other non-zero: the exchange failed.
    if (status < 0) throw CMyException(static_cast<uint32_t>(status), m_lastResponse);
    if (status != 0) ThrowProtocol(kErrNtlm);
}

namespace {

// One row per mechanism: the -AUTH value and its session step.
struct MechanismRow {
    int method;
    void (CSmtpConnection::*step)(const std::string& user, const std::string& password);
};

}  // namespace

void CSmtpConnection::RunMechanism(int method, const std::string& user, const std::string& password) {
    static constexpr MechanismRow kMechanisms[] = {
        {AUTH_CRAM_MD5, &CSmtpConnection::AuthCramMd5}, {AUTH_LOGIN, &CSmtpConnection::AuthLogin},
        {AUTH_PLAINOLD, &CSmtpConnection::AuthPlainOld}, {AUTH_PLAIN, &CSmtpConnection::AuthPlain},
        {AUTH_NTLM, &CSmtpConnection::AuthNtlm},         {AUTH_XOAUTH2, &CSmtpConnection::AuthXoauth2},
        {AUTH_OAUTHBEARER, &CSmtpConnection::AuthOauthBearer},
    };
    for (const MechanismRow& row : kMechanisms) {
        if (row.method == method) {
            (this->*row.step)(user, password);
            return;
        }
    }
}
