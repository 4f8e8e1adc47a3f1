#include "smtp/mail_errors.h"

#include <exception>
#include <new>

#include "base/text_util.h"
#include "core/auth_method.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/product.h"
#include "core/settings.h"
#include "net/socket.h"
#include "net/tls/tls_channel.h"
#include "platform/errors.h"
#include "smtp/mail_exception.h"
#include "smtp/run_record.h"

namespace {

const char* const kUnexpected = " SMTP error: an unexpected";
const char* const kNoInformation = "(no additional information available)\n";

std::string CutTrailing(std::string text, const char* chars) {
    while (!text.empty() && std::string(chars).find(text.back()) != std::string::npos)
        text.pop_back();
    return text;
}

// What was thrown, in the terms the reports need.
struct Failure {
    enum Kind { Mail, Socket, OutOfMemory, Other } kind = Other;
    uint32_t code = 0;    // Mail
    int number = 0;       // Socket
    std::string text;     // Mail
    int waitedMs = -1;    // Mail: a wait that ran out, else -1
};

Failure CurrentFailure() {
    Failure f;
    try {
        throw;
    } catch (const CMyException& e) {
        f.kind = Failure::Mail;
        f.code = e.Code();
        f.text = e.Text();
        if (e.TimedOut()) f.waitedMs = e.WaitedMs();
    } catch (const CWSocketException& e) {
        f.kind = Failure::Socket;
        f.number = e.Error();
    } catch (const std::bad_alloc&) {
        f.kind = Failure::OutOfMemory;
    } catch (...) {
        f.kind = Failure::Other;
    }
    return f;
}

bool IsSystemError(const Failure& f) {
    return f.kind == Failure::Mail && f.waitedMs < 0 && FacilityOf(f.code) == kFacilitySystem;
}
bool IsTimeout(const Failure& f) { return f.kind == Failure::Mail && f.waitedMs >= 0; }
int SystemNumber(const Failure& f) { return static_cast<int>(f.code & 0xFFFF); }

// Connecting and saving fold every other exception into a system error number.
int FoldedNumber(const Failure& f) {
    switch (f.kind) {
        case Failure::Socket: return f.number;
        case Failure::OutOfMemory: return ERR_OUTOFMEMORY;
        case Failure::Mail: return SystemNumber(f);
        default: return 0;
    }
}

// A closed connection and a time-out carry numbers of the file range, yet they are
// network failures.
bool IsFileError(int number) {
    const bool network = number == ERR_GRACEFUL_DISCONNECT || number == ERR_TIMEOUT;
    return number <= kLastFileErrorNumber && !network;
}

// The system-error lines of the sending and resetting contexts. True when the failure
// was a file error (which ends the report there).
bool ReportSystemWhileSending(int number) {
    if (IsFileError(number)) {
        PrintError(FileErrorLine(gSettings.openEmlFile, number));
        gSettings.ErrorLevel = kExitFileNotOpened;
        return true;
    }
    PrintNotice(StrFormat("OS: %s [%d]", Trim(SystemErrorText(number)).c_str(), number));
    return false;
}

// The time-out line, and what the server sent meanwhile.
void PrintTimeout(const Failure& f) {
    if (gSettings.quiet) return;
    SetColorError();
    WriteLine("   Time-out: " + TimeoutText(f.code, f.waitedMs));
    const std::string partial = TrimRight(f.text);
    if (!partial.empty()) WriteLine("   Response: " + ShownReply(partial));
    SetColorNormal();
    WriteLine();
}

std::string Seconds(int ms) {
    std::string text = StrFormat("%d.%03d", ms / 1000, ms % 1000);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text + " s";
}

void PrintNote(const std::string& first, const std::string& second) {
    if (gSettings.quiet) return;
    WriteLine(first);
    WriteLine(second);
    WriteLine();
}

// The SASL name of a mechanism's generic refusal, or "" when number is none.
std::string RefusedMechanism(uint32_t number) {
    if (number < kErrAuthRefusedBase || number > kErrAuthRefusedLast) return std::string();
    return SaslMechanismName(static_cast<int>(number - kErrAuthRefusedBase));
}

FailureStep StepOfProtocolError(uint32_t number, FailureStep inFlight) {
    switch (number) {
        case kErrGreeting:
        case kErrEhlo:
        case kErrHelo: return FailureStep::Connect;
        case kErrStartTls: return FailureStep::Tls;
        case kErrLoginAuth:
        case kErrLoginNoUserPrompt:
        case kErrLoginUser:
        case kErrLoginNoPasswordPrompt:
        case kErrLoginPassword:
        case kErrPlainAuth:
        case kErrPlainNoUserPrompt:
        case kErrPlainUser:
        case kErrPlainNoPasswordPrompt:
        case kErrPlainPassword:
        case kErrCramMd5Auth:
        case kErrCramMd5Response:
        case kErrNtlm:
        case kErrXoauth2:
        case kErrOauthBearer:
        case kErrBase64Decode:
        case kErrBase64Encode: return FailureStep::Auth;
        case kErrMailFrom: return FailureStep::Mail;
        case kErrRcptTo: return FailureStep::Rcpt;
        case kErrData:
        case kErrEndOfData:
        case kErrSendTimeout: return FailureStep::Data;
        case kErrQuit: return FailureStep::Quit;
        case kErrPartHeader:
        case kErrPartBody:
        case kErrClosingBoundary:
        case kErrFileTooLarge:
        case kErrFileEmpty: return FailureStep::Input;
        default: return RefusedMechanism(number).empty() ? inFlight : FailureStep::Auth;
    }
}

// Our words for a failure of the report: what the console's error line says.
std::string FailureText(const Failure& f) {
    if (IsTimeout(f)) return TimeoutText(f.code, f.waitedMs);
    switch (f.kind) {
        case Failure::Socket: return Trim(SystemErrorText(f.number));
        case Failure::OutOfMemory: return "out of memory";
        case Failure::Other: return "unexpected failure";
        case Failure::Mail: break;
    }
    if (FacilityOf(f.code) == kFacilitySecurity)
        return "TLS error: " + CutTrailing(Trim(SystemErrorText(f.code)), "\n\r.");
    if (IsSystemError(f)) return Trim(SystemErrorText(SystemNumber(f)));
    return Trim(ProtocolErrorText(f.code & 0xFFFF));
}

// The failure in flight as the run record keeps it.
void RecordFailure(MailContext context, const Failure& f, const std::string& lastResponse) {
    CRunRecord& record = RunRecord();
    RunFailure failure;
    const std::string& reply = f.kind == Failure::Mail && !f.text.empty() ? f.text : lastResponse;
    // A system error carries no reply; the last response belongs to an earlier step.
    if (!(IsSystemError(f) || f.kind == Failure::Socket)) failure.reply = FactsOfReply(reply);
    uint32_t code = 0;
    switch (f.kind) {
        case Failure::Mail: code = f.code; break;
        case Failure::Socket: code = SystemErrorCode(static_cast<uint32_t>(f.number)); break;
        case Failure::OutOfMemory: code = SystemErrorCode(ERR_OUTOFMEMORY); break;
        case Failure::Other: break;
    }
    FailureStep inFlight = FailureStep::Input;
    if (context == MailContext::Connecting) inFlight = FailureStep::Connect;
    else if (context == MailContext::Sending) inFlight = record.StepInFlight();
    const FailureKind kind = context == MailContext::Saving
                                 ? FailureKind{FailureStep::Input, FailureClass::Permanent}
                                 : ClassifyFailure(code, IsTimeout(f), failure.reply.code, inFlight);
    failure.step = kind.step;
    failure.cls = kind.cls;
    failure.text = FailureText(f);
    record.Failed(failure);
}

}  // namespace

FailureKind ClassifyFailure(uint32_t code, bool timedOut, int replyCode, FailureStep inFlight) {
    const uint32_t facility = FacilityOf(code);
    FailureStep step = inFlight;
    if (facility == kFacilityProtocol)
        step = StepOfProtocolError(code & 0xFFFF, inFlight);
    else if (timedOut || (facility == kFacilitySecurity && inFlight == FailureStep::Connect))
        step = FailureStep::Tls;  // only a handshake times out with a status (TimeoutText)
    else if (facility == kFacilitySystem && !timedOut && IsFileError(static_cast<int>(code & 0xFFFF)))
        step = FailureStep::Input;
    if (step == FailureStep::Input) return {step, FailureClass::Permanent};
    if (timedOut) return {step, FailureClass::Temporary};
    if (facility == kFacilityProtocol) {
        // No complete reply: the connection went, or the reply was cut off.
        if (replyCode == 0) return {step, FailureClass::Temporary};
        return {step, replyCode >= 400 && replyCode < 500 ? FailureClass::Temporary
                                                          : FailureClass::Permanent};
    }
    if (facility == kFacilitySecurity) {
        // A handshake the server broke off may work next time; a certificate or a
        // protocol the two sides do not share will not.
        // A record that fails later, in the middle of the dialogue, is the transport's.
        const bool lost = step != FailureStep::Tls ||
                          code == static_cast<uint32_t>(kTlsConnectionClosedStatus) ||
                          code == static_cast<uint32_t>(kTlsTimeoutStatus);
        return {step, lost ? FailureClass::Temporary : FailureClass::Permanent};
    }
    return {step, FailureClass::Temporary};
}

FailureKind ClassifyExitCode(int exitCode) {
    switch (exitCode) {
        case kExitNoConnection:
        case kExitNoSockets: return {FailureStep::Connect, FailureClass::Temporary};
        case kExitNotSent: return {FailureStep::Data, FailureClass::Temporary};
        // Known only from the server's EHLO reply, and just as final with this server.
        case kExitMessageTooBig:
        case kExitNeedsSmtpUtf8: return {FailureStep::Mail, FailureClass::Permanent};
        // The helper usually fails for a reason outside the run: a token service, a
        // locked keyring, a slow network.
        case kExitPasswordCommandFailed: return {FailureStep::Input, FailureClass::Temporary};
        default: return {FailureStep::Input, FailureClass::Permanent};
    }
}

std::string ProtocolErrorText(uint32_t number) {
    switch (number) {
        case kErrGreeting: return " SMTP error: an unexpected response after login";
        case kErrPartHeader: return " SMTP error: internal error HBP";
        case kErrPartBody: return " SMTP error: internal error BBP";
        case kErrClosingBoundary: return " SMTP error: internal error FBP";
        case kErrEhlo: return " SMTP error: an unexpected response after EHLO command";
        case kErrHelo: return " SMTP error: an unexpected response after HELO command";
        case kErrQuit: return " SMTP error: an unexpected response after QUIT";
        case kErrMailFrom: return " SMTP error: an unexpected response after MAIL FROM command";
        case kErrData: return " SMTP error: an unexpected response after DATA command";
        case kErrEndOfData: return " SMTP error: an unexpected response after end-of-mail indicator";
        case kErrFileTooLarge: return "       File: cannot send file larger than 4GB";
        case kErrFileEmpty: return "       File: the file contains no data";
        case kErrRcptTo: return " SMTP error: an unexpected response after RCPT command";
        case kErrLoginAuth:
        case kErrPlainAuth:
        case kErrCramMd5Auth:
        case kErrCramMd5Response: return " SMTP error: an unexpected response after AUTH command";
        case kErrLoginNoUserPrompt:
        case kErrPlainNoUserPrompt: return " SMTP error: an unexpected request before username";
        case kErrLoginUser:
        case kErrPlainUser: return " SMTP error: an unexpected response after username";
        case kErrLoginNoPasswordPrompt:
        case kErrPlainNoPasswordPrompt: return " SMTP error: an unexpected request before password";
        case kErrLoginPassword:
        case kErrPlainPassword: return " SMTP error: an unexpected response after password";
        case kErrNtlm: return " SMTP error: NTLM authentication failed";
        case kErrXoauth2: return " SMTP error: an unexpected response after AUTH XOAUTH2";
        case kErrOauthBearer: return " SMTP error: an unexpected response after AUTH OAUTHBEARER";
        case kErrBase64Decode:
        case kErrBase64Encode: return " SMTP error: base64 encoding / decoding failed";
        case kErrStartTls: return " SMTP error: an unexpected response after STARTTLS command";
        case kErrRset: return " SMTP error: an unexpected response after RSET command";
        case kErrSendTimeout: return " SMTP error: the server stopped taking data";
        default: break;
    }
    const std::string mechanism = RefusedMechanism(number);
    if (!mechanism.empty()) return " SMTP error: an unexpected response after AUTH " + mechanism;
    return "Undefined error";
}

std::string TimeoutText(uint32_t code, int waitedMs) {
    const std::string within = " within " + Seconds(waitedMs < 0 ? 0 : waitedMs);
    if (FacilityOf(code) != kFacilityProtocol) return "the TLS handshake did not finish" + within;
    std::string step = "no reply from the server";
    switch (code & 0xFFFF) {
        case kErrGreeting: step = "no greeting from the server"; break;
        case kErrEhlo: step = "no reply to EHLO"; break;
        case kErrHelo: step = "no reply to HELO"; break;
        case kErrStartTls: step = "no reply to STARTTLS"; break;
        case kErrLoginAuth: step = "no reply to AUTH LOGIN"; break;
        case kErrPlainAuth: step = "no reply to AUTH PLAIN"; break;
        case kErrCramMd5Auth: step = "no reply to AUTH CRAM-MD5"; break;
        case kErrXoauth2: step = "no reply to AUTH XOAUTH2"; break;
        case kErrOauthBearer: step = "no reply to AUTH OAUTHBEARER"; break;
        case kErrLoginUser:
        case kErrPlainUser: step = "no reply to the user name"; break;
        case kErrLoginPassword:
        case kErrPlainPassword: step = "no reply to the password"; break;
        case kErrCramMd5Response: step = "no reply to the CRAM-MD5 answer"; break;
        case kErrNtlm: step = "no reply during NTLM authentication"; break;
        case kErrMailFrom: step = "no reply to MAIL FROM"; break;
        case kErrRcptTo: step = "no reply to RCPT TO"; break;
        case kErrData: step = "no reply to DATA"; break;
        case kErrEndOfData: step = "no reply to the end of the message"; break;
        case kErrRset: step = "no reply to RSET"; break;
        case kErrQuit: step = "no reply to QUIT"; break;
        case kErrSendTimeout: step = "the server did not take what was sent"; break;
        default: {
            const std::string mechanism = RefusedMechanism(code & 0xFFFF);
            if (!mechanism.empty()) step = "no reply to AUTH " + mechanism;
            break;
        }
    }
    return step + within;
}

void PrintMailError(uint32_t code, const std::string& response) {
    std::string text;
    if (FacilityOf(code) == kFacilitySecurity) {
        std::string reason = CutTrailing(SystemErrorText(code), "\n\r.");
        text = "TLS error: " + reason + " " + Bullet() + " " + StrFormat("0x%X", code);
    } else {
        text = ProtocolErrorText(code & 0xFFFF);
    }
    text = CutTrailing(text, "\n\r") + "\n";
    if (gSettings.quiet) return;
    SetColorError();
    WriteText(text);
    if (text.size() > 26 && text.compare(0, std::char_traits<char>::length(kUnexpected), kUnexpected) == 0)
        WriteLine("   Response: " + ShownReply(TrimRight(response)));
    SetColorNormal();
    WriteLine();
}

int ReportMailException(MailContext context, const std::string& lastResponse) {
    const Failure f = CurrentFailure();
    RunSettings& s = gSettings;
    if (context != MailContext::Resetting) RecordFailure(context, f, lastResponse);
    switch (context) {
        case MailContext::Connecting: {
            // A time-out is told by its step; the exit code stays the one of the context.
            if (IsTimeout(f)) {
                PrintTimeout(f);
                return -1;
            }
            if (f.kind == Failure::Mail && !IsSystemError(f)) {
                PrintMailError(f.code, f.text);
                return -1;
            }
            return FoldedNumber(f);
        }
        case MailContext::Saving: {
            std::string text;
            if (f.kind == Failure::Mail && !IsSystemError(f)) {
                PrintMailError(f.code, f.text);
                text = kNoInformation;
            } else {
                text = SystemErrorText(FoldedNumber(f));
            }
            s.ErrorLevel = kExitEmlNotSaved;
            PrintError("Couldn't save EML file to disk, Error: " + text);
            return s.ErrorLevel;
        }
        case MailContext::Sending: {
            if (IsTimeout(f)) {
                PrintTimeout(f);
            } else if (IsSystemError(f)) {
                if (ReportSystemWhileSending(SystemNumber(f))) return s.ErrorLevel;
            } else if (f.kind == Failure::Mail) {
                PrintMailError(f.code, f.text);
            }
            s.ErrorLevel = kExitNotSent;
            PrintNotice("Couldn't send message, Server Response: " + ShownReply(lastResponse));
            PrintRefusedNote(lastResponse);
            return s.ErrorLevel;
        }
        case MailContext::Resetting: {
            if (IsTimeout(f))
                PrintTimeout(f);
            else if (IsSystemError(f))
                ReportSystemWhileSending(SystemNumber(f));
            else if (f.kind == Failure::Mail)
                PrintMailError(f.code, f.text);
            return s.ErrorLevel;
        }
    }
    return s.ErrorLevel;
}

void PrintConnectNote(const std::string& server, int systemError) {
    if (server == "127.0.0.1" && systemError == WSAECONNREFUSED)
        PrintNote("Note: Try to specify -SMTP", std::string("      read more at: ") + kUrlSmtpServer);
    else if (systemError == WSAECONNABORTED)
        PrintNote("Note: The connection is probably blocked by a firewall",
                  std::string("      read more at: ") + kUrlFirewall);
    else
        PrintNote("Note: Solutions to common problems are available at:",
                  std::string("      ") + kUrlSolutions);
}

void PrintRefusedNote(const std::string& lastResponse) {
    if (ToLowerAscii(lastResponse).find("relay") != std::string::npos)
        PrintNote("Note: Your SMTP server requires authentication",
                  std::string("      read more at: ") + kUrlAuthentication);
    else
        PrintNote("Note: Solutions to common problems are available at:",
                  std::string("      ") + kUrlSolutions);
}
