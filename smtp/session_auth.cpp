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

// The session steps of the mechanisms, one per row of RunMechanism's table; a friend of the
// session for its commands. Each throws its own protocol error when refused; for the
// token mechanisms the password is the -PASS token.
class CSessionAuth {
public:
    using Step = void (*)(CSmtpConnection& c, const std::string& user, const std::string& password);

    static void Login(CSmtpConnection& c, const std::string& user, const std::string& password);
    static void Plain(CSmtpConnection& c, const std::string& user, const std::string& password);
    static void PlainOld(CSmtpConnection& c, const std::string& user, const std::string& password);
    static void CramMd5(CSmtpConnection& c, const std::string& user, const std::string& password);
    static void Ntlm(CSmtpConnection& c, const std::string& user, const std::string& password);
    static void Xoauth2(CSmtpConnection& c, const std::string& user, const std::string& token);
    static void OauthBearer(CSmtpConnection& c, const std::string& user, const std::string& token);
};

void CSessionAuth::Login(CSmtpConnection& c, const std::string& user, const std::string& password) {
    c.Command("AUTH LOGIN\r\n", 334, kErrLoginAuth);
    if (!LoginAsks(c.LastResponse(), LoginPrompt::UserName)) Refused(c, kErrLoginNoUserPrompt);
    SecretStep(c, LoginAnswer(user), 334, kErrLoginUser);
    if (!LoginAsks(c.LastResponse(), LoginPrompt::Password)) Refused(c, kErrLoginNoPasswordPrompt);
    SecretStep(c, LoginAnswer(password), 235, kErrLoginPassword);
}

void CSessionAuth::Plain(CSmtpConnection& c, const std::string& user, const std::string& password) {
    c.Command("AUTH PLAIN\r\n", 334, kErrPlainAuth);
    SecretStep(c, PlainAnswer(user, password), 235, kErrPlainPassword);
}

void CSessionAuth::PlainOld(CSmtpConnection& c, const std::string& user, const std::string& password) {
    c.Command("AUTH PLAIN\r\n", 334, kErrPlainAuth);
    if (!PlainOldAsks(c.LastResponse(), LoginPrompt::UserName)) Refused(c, kErrPlainNoUserPrompt);
    SecretStep(c, PlainOldAnswer(user), 334, kErrPlainUser);
    if (!PlainOldAsks(c.LastResponse(), LoginPrompt::Password)) Refused(c, kErrPlainNoPasswordPrompt);
    SecretStep(c, PlainOldAnswer(password), 235, kErrPlainPassword);
}

void CSessionAuth::CramMd5(CSmtpConnection& c, const std::string& user, const std::string& password) {
    c.Command("AUTH CRAM-MD5\r\n", 334, kErrCramMd5Auth);
    std::string line;
    if (!CramMd5Answer(CramMd5Challenge(c.LastResponse()), user, password, line))
        throw SystemFailure(GetLastErrorNum());
    SecretStep(c, std::move(line), 235, kErrCramMd5Response);
}

void CSessionAuth::Xoauth2(CSmtpConnection& c, const std::string& user, const std::string& token) {
    std::string response = Xoauth2InitialResponse(user, token);
    CWipeOnExit wipe(response);
    BearerExchange(c, "XOAUTH2", response, kXoauth2ErrorAck, kErrXoauth2);
}

void CSessionAuth::OauthBearer(CSmtpConnection& c, const std::string& user, const std::string& token) {
    std::string response = OauthBearerInitialResponse(user, token, c.m_serverHost, c.m_serverPort);
    CWipeOnExit wipe(response);
    BearerExchange(c, "OAUTHBEARER", response, kOauthBearerErrorAck, kErrOauthBearer);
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

void CSessionAuth::Ntlm(CSmtpConnection& c, const std::string& user, const std::string& password) {
    // The exchange's identity and context live only as long as the exchange.
    CSmtpNtlm ntlm(c);
    const int status = ntlm.Authenticate(user, password);
    // Negative: the security service's status; other non-zero: the exchange failed.
    if (status < 0) throw CMyException(static_cast<uint32_t>(status), c.LastResponse());
    if (status != 0) c.ThrowProtocol(kErrNtlm);
}

namespace {

// One row per mechanism: its value in core/auth_method.h and its session step.
struct MechanismStep {
    int method;
    CSessionAuth::Step step;
};

constexpr MechanismStep kMechanismSteps[] = {
    {AUTH_CRAM_MD5, CSessionAuth::CramMd5}, {AUTH_LOGIN, CSessionAuth::Login},
    {AUTH_PLAINOLD, CSessionAuth::PlainOld}, {AUTH_PLAIN, CSessionAuth::Plain},
    {AUTH_NTLM, CSessionAuth::Ntlm},         {AUTH_XOAUTH2, CSessionAuth::Xoauth2},
    {AUTH_OAUTHBEARER, CSessionAuth::OauthBearer},
};

// Every method with a SASL name has its step, and only those: a row of the table of
// methods without one would otherwise send without authenticating.
constexpr bool EveryMechanismHasItsStep() {
    for (const AuthMethodRow& row : kAuthMethodRows) {
        int steps = 0;
        for (const MechanismStep& s : kMechanismSteps) steps += s.method == row.method ? 1 : 0;
        if (steps != (*row.saslName != '\0' ? 1 : 0)) return false;
    }
    return true;
}
static_assert(EveryMechanismHasItsStep(), "one session step per mechanism of core/auth_method.h");

}  // namespace

void CSmtpConnection::RunMechanism(int method, const std::string& user, const std::string& password) {
    for (const MechanismStep& row : kMechanismSteps) {
        if (row.method == method) {
            row.step(*this, user, password);
            return;
        }
    }
}
