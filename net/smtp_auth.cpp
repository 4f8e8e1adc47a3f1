// The SMTP authentication exchanges of CSmtpConnection and its NTLM transport. Every
// line that carries a credential goes through SendSecret, so the -DEBUGX trace shows
// the command word and mechanism but never user names, passwords, tokens or digests.
#include <cstring>

#include "app/text_util.h"
#include "mime/encodings.h"
#include "net/auth_crypto.h"
#include "net/base64_lenient.h"
#include "net/login_prompt.h"
#include "net/secret_wipe.h"
#include "net/socket.h"
#include "platform/errors.h"
#include "smtp/mail_exception.h"
#include "smtp/session.h"

namespace {

// Code of the transport operations for a reply other than the expected one.
constexpr int kUnexpectedReply = 59;

std::string Encode(const std::string& bytes) {
    return Base64Encode(bytes.data(), bytes.size(), true);
}

// The reply text without its code and separator and without its final line end.
std::string Prompt(const std::string& reply) {
    if (reply.size() <= 4) return std::string();
    std::string text = reply.substr(4);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    return text;
}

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

// Sends a credential as one line (base64-encoded when encode is set; the trace masks
// it) and expects code, else raises error. Every copy made here is wiped.
void SecretStep(CSmtpConnection& c, const std::string& secret, bool encode, int code, uint32_t error) {
    std::string encoded = encode ? Encode(secret) : std::string();
    CWipeOnExit wipeEncoded(encoded);
    const std::string& text = encode ? encoded : secret;
    std::string line;
    CWipeOnExit wipeLine(line);
    line.reserve(text.size() + 2);  // no reallocation leaves an unwiped copy behind
    line.append(text).append("\r\n");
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

}  // namespace

bool IsLoginPrompt(const std::string& decoded, LoginPrompt which) {
    std::string text = decoded;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (which == LoginPrompt::UserName) return EqualsNoCase(text, "username:") || EqualsNoCase(text, "user name");
    return EqualsNoCase(text, "password:") || EqualsNoCase(text, "password");
}

int CSmtpConnection::AuthLogin(const std::string& user, const std::string& password) {
    Command("AUTH LOGIN\r\n", 334, kErrLoginAuth);
    if (!IsLoginPrompt(Base64DecodeLenient(Prompt(LastResponse())), LoginPrompt::UserName)) Refused(*this, kErrLoginNoUserPrompt);
    SecretStep(*this, user, true, 334, kErrLoginUser);
    if (!IsLoginPrompt(Base64DecodeLenient(Prompt(LastResponse())), LoginPrompt::Password)) Refused(*this, kErrLoginNoPasswordPrompt);
    SecretStep(*this, password, true, 235, kErrLoginPassword);
    return 0;
}

int CSmtpConnection::AuthPlain(const std::string& user, const std::string& password) {
    Command("AUTH PLAIN\r\n", 334, kErrPlainAuth);
    std::string credentials;
    CWipeOnExit wipe(credentials);
    credentials.reserve(user.size() + password.size() + 2);
    credentials += '\0';
    credentials += user;
    credentials += '\0';
    credentials += password;
    SecretStep(*this, credentials, true, 235, kErrPlainPassword);
    return 0;
}

int CSmtpConnection::AuthPlainOld(const std::string& user, const std::string& password) {
    Command("AUTH PLAIN\r\n", 334, kErrPlainAuth);
    if (!EqualsNoCase(Prompt(LastResponse()), "username:")) Refused(*this, kErrPlainNoUserPrompt);
    SecretStep(*this, user, false, 334, kErrPlainUser);
    if (!EqualsNoCase(Prompt(LastResponse()), "password:")) Refused(*this, kErrPlainNoPasswordPrompt);
    SecretStep(*this, password, false, 235, kErrPlainPassword);
    return 0;
}

int CSmtpConnection::AuthCramMd5(const std::string& user, const std::string& password) {
    Command("AUTH CRAM-MD5\r\n", 334, kErrCramMd5Auth);
    std::string challenge = Base64DecodeLenient(Prompt(LastResponse()));
    challenge.resize(std::strlen(challenge.c_str()));  // up to the first zero byte
    Digest16 digest;
    const bool made = HmacMd5(password, challenge, digest);
    std::string hex = made ? HexDigest(digest, false) : std::string();
    WipeBytes(digest.data(), digest.size());
    CWipeOnExit wipeHex(hex);
    std::string response;
    CWipeOnExit wipe(response);
    response.reserve(user.size() + 1 + hex.size());
    response.append(user).append(" ").append(hex);
    if (!made) throw SystemFailure(GetLastErrorNum());
    SecretStep(*this, response, true, 235, kErrCramMd5Response);
    return 0;
}

int CSmtpConnection::AuthenticateNtlm(const std::string& user, const std::string& password) {
    return CNtlmAuth::Authenticate(user, password);
}

int CSmtpConnection::SendNtlmNegotiate(const uint8_t* token, uint32_t length) {
    static const std::string kCommand = "AUTH NTLM ";
    return SendTokenLine(*this, kCommand + Base64Encode(token, length, true) + "\r\n",
                         kCommand.size());
}

int CSmtpConnection::ReceiveNtlmChallenge(uint8_t* buffer, uint32_t capacity, uint32_t* length) {
    if (!Expect(*this, 334)) return kUnexpectedReply;
    const std::string token = Base64DecodeLenient(Prompt(LastResponse()));
    if (token.size() >= capacity) return SEC_E_INSUFFICIENT_MEMORY;
    std::memcpy(buffer, token.data(), token.size());
    *length = static_cast<uint32_t>(token.size());
    return 0;
}

int CSmtpConnection::SendNtlmAuthenticate(const uint8_t* token, uint32_t length) {
    int sent = SendTokenLine(*this, Base64Encode(token, length, true) + "\r\n", 0);
    if (sent != 0) return sent;
    return Expect(*this, 235) ? 0 : kUnexpectedReply;
}
