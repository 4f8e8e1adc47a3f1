#include "smtp/mail_errors.h"

#include <exception>
#include <new>

#include "app/console.h"
#include "app/exit_codes.h"
#include "app/product.h"
#include "app/settings.h"
#include "app/text_util.h"
#include "net/socket.h"
#include "platform/errors.h"
#include "smtp/mail_exception.h"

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
    uint32_t code = 0;  // Mail
    int number = 0;     // Socket
    std::string text;   // Mail
};

Failure CurrentFailure() {
    Failure f;
    try {
        throw;
    } catch (const CMyException& e) {
        f.kind = Failure::Mail;
        f.code = e.Code();
        f.text = e.Text();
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

bool IsSystemError(const Failure& f) { return f.kind == Failure::Mail && FacilityOf(f.code) == kFacilitySystem; }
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

// The system-error lines of the sending and resetting contexts. True when the failure
// was a file error (which ends the report there).
bool ReportSystemWhileSending(int number) {
    // A closed connection and a time-out carry numbers of the file range, yet they are
    // network failures.
    const bool network = number == ERR_GRACEFUL_DISCONNECT || number == ERR_TIMEOUT;
    if (number <= kLastFileErrorNumber && !network) {
        PrintError(FileErrorLine(gSettings.openEmlFile, number));
        gSettings.ErrorLevel = kExitFileNotOpened;
        return true;
    }
    PrintNotice(StrFormat("OS: %s [%d]", Trim(SystemErrorText(number)).c_str(), number));
    return false;
}

void PrintNote(const std::string& first, const std::string& second) {
    if (gSettings.quiet) return;
    WriteLine(first);
    WriteLine(second);
    WriteLine();
}

}  // namespace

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
        default: return "Undefined error";
    }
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
        WriteLine("   Response: " + RemoveChars(TrimRight(response), "\r"));
    SetColorNormal();
    WriteLine();
}

int ReportMailException(MailContext context, const std::string& lastResponse) {
    const Failure f = CurrentFailure();
    RunSettings& s = gSettings;
    switch (context) {
        case MailContext::Connecting: {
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
            if (IsSystemError(f)) {
                if (ReportSystemWhileSending(SystemNumber(f))) return s.ErrorLevel;
            } else if (f.kind == Failure::Mail) {
                PrintMailError(f.code, f.text);
            }
            s.ErrorLevel = kExitNotSent;
            PrintNotice("Couldn't send message, Server Response: " + lastResponse);
            PrintRefusedNote(lastResponse);
            return s.ErrorLevel;
        }
        case MailContext::Resetting: {
            if (IsSystemError(f))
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
