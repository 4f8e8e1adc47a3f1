#include "smtp/send_driver.h"

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "base/text_util.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "mime/attachments.h"
#include "mime/compose.h"
#include "mime/headers.h"
#include "mime/message.h"
#include "net/auth/secret_wipe.h"
#include "net/tls/engine.h"
#include "net/tls/tls_report.h"
#include "platform/errors.h"
#include "smtp/address_check.h"
#include "mime/attachments.h"
#include "smtp/eml.h"
#include "smtp/mail_errors.h"
#include "smtp/mail_exception.h"
#include "smtp/mail_transport.h"
#include "smtp/run_log.h"
#include "smtp/run_record.h"
#include "smtp/send_checks.h"
#include "smtp/session.h"

namespace {

// Large blocks keep the number of reads and sends of a big message file low.
constexpr size_t kEmlBlockSize = 64 * 1024;

// A list made only of separators and blanks names nobody.
bool NamesSomeone(const std::string& list) {
    return list.find_first_not_of(",; \t\r\n") != std::string::npos;
}

int SplitWithoutTo() {
    gSettings.ErrorLevel = kExitSplitWithoutTo;
    PrintError("Error: -TO required when using -SPLIT / -TOEACH parameter");
    return gSettings.ErrorLevel;
}

// Composition and the attachment pre-check; false when the run must stop.
bool Prepare(std::unique_ptr<CMailMessage>& message) {
    RunSettings& s = gSettings;
    if (s.openEmlFile.empty()) {
        try {
            message = ComposeMessage();
            if (!s.ignoreAttachErrors) {
                AttachmentOpenResult opened = OpenAttachments();
                if (opened.error != 0) {
                    s.ErrorLevel = kExitFileNotOpened;
                    PrintError(FileErrorLine(opened.path, opened.error));
                }
            }
        } catch (const std::bad_alloc&) {
            message.reset();
            WriteText("Out of memory\n\n");
            s.ErrorLevel = kExitNotPrepared;
        } catch (...) {
            message.reset();
            s.ErrorLevel = kExitNotPrepared;
        }
    }
    if (s.ErrorLevel != 0) {
        WriteText("Failed to prepare email for sending\n\n");
        return false;
    }
    return true;
}

void SaveMessage(CMailMessage& message) {
    RunSettings& s = gSettings;
    if (s.split && !s.quiet) {
        SetColorWarning();
        WriteText("Warning: -SPLIT / -TOEACH ignored when saving EML file\n\n");
        SetColorNormal();
    }
    try {
        SaveEml(message, s.saveEmlFile);
        RunRecord().saved = true;
    } catch (...) {
        ReportMailException(MailContext::Saving);
    }
}

// The value of the message's Message-ID line, "" when it has none.
std::string MessageIdOf(const CMailMessage& message) {
    static const std::string kName = "Message-ID:";
    for (const std::string& line : message.m_headerLines)
        if (StartsWithNoCase(line, kName)) return Trim(line.substr(kName.size()));
    return std::string();
}

// One transaction; failures are reported in the sending context.
bool SendOne(CMailMessage* message, CMailTransport& connection,
             const std::vector<std::string>* recipients) {
    RunSettings& s = gSettings;
    const std::string sender = message ? message->EnvelopeSender()
                                       : EnvelopeSenderOf(s.envelopeFrom, s.fromAddress);
    RunRecord().BeginTransaction(message ? MessageIdOf(*message) : std::string(),
                                 EnvelopeAddress(sender));
    try {
        if (message) {
            connection.SendMessage(*message);
        } else {
            connection.SendEmlFile(s.openEmlFile, *recipients, sender, kEmlBlockSize);
        }
        return true;
    } catch (...) {
        ReportMailException(MailContext::Sending, connection.LastResponse());
        return false;
    }
}

bool ResetAfterFailure(CMailTransport& connection) {
    try {
        connection.Reset();
        return true;
    } catch (...) {
        ReportMailException(MailContext::Resetting);
        return false;
    }
}

// One copy of a split run: progress, its own log line, and the levels moved aside so
// that every copy starts clean.
void SendCopy(int index, int count, const std::string& address, CMailTransport& connection,
              const std::function<bool()>& send) {
    RunSettings& s = gSettings;
    if (!s.quiet) WriteText(StrFormat("%d of %d... ", index, count));
    const bool ok = send();
    const int level = s.ErrorLevel != 0 ? s.ErrorLevel : s.WarningLevel;
    if (ok) WriteLine("OK");
    WriteRunLog(ok ? 0 : 1, level, address);
    if (s.WarningLevel != 0) {
        s.splitWarningLevel = s.WarningLevel;
        s.WarningLevel = 0;
    }
    if (s.ErrorLevel != 0) {
        s.splitErrorLevel = s.ErrorLevel;
        s.ErrorLevel = 0;
    }
    if (!ok) ResetAfterFailure(connection);
}

}  // namespace

void SendTransactions(CMailMessage* message, CMailTransport& connection) {
    RunSettings& s = gSettings;
    if (s.openEmlFile.empty()) {
        if (!s.split) {
            SendOne(message, connection, nullptr);
            return;
        }
        std::vector<CMailAddress> to;
        for (int i = 0; i < message->RecipientCount(kRecipientTo); ++i)
            to.push_back(*message->RecipientAt(i, kRecipientTo));
        while (message->RecipientCount(kRecipientTo) > 0) message->RemoveRecipient(0, kRecipientTo);
        const int n = static_cast<int>(to.size());
        for (int i = 0; i < n; ++i) {
            message->AddRecipientAddress(to[i], kRecipientTo);
            SendCopy(i + 1, n, to[i].m_address, connection,
                     [&] { return SendOne(message, connection, nullptr); });
            message->RemoveRecipient(0, kRecipientTo);
        }
        return;
    }

    NormalizeAddressList(s.toList);
    NormalizeAddressList(s.ccList);
    NormalizeAddressList(s.bccList);
    CMailMessage scratch;
    scratch.AddRecipientList(s.toList, kRecipientTo);
    std::vector<std::string> all;
    if (!s.split) {
        if (!s.ccList.empty()) scratch.AddRecipientList(s.ccList, kRecipientTo);
        if (!s.bccList.empty()) scratch.AddRecipientList(s.bccList, kRecipientTo);
        for (int i = 0; i < scratch.RecipientCount(kRecipientTo); ++i)
            all.push_back(scratch.RecipientAt(i, kRecipientTo)->m_address);
        SendOne(nullptr, connection, &all);
        return;
    }
    const int n = scratch.RecipientCount(kRecipientTo);
    for (int i = 0; i < n; ++i) {
        const std::vector<std::string> one = {scratch.RecipientAt(i, kRecipientTo)->m_address};
        SendCopy(i + 1, n, one[0], connection, [&] { return SendOne(nullptr, connection, &one); });
    }
}

int SendRun() {
    RunSettings& s = gSettings;
    if (s.ssl && s.startTls) {
        s.startTls = 0;
        RaiseWarning(kWarnSslAndStartTls, "Warning: STARTTLS and SSL parameters are mutually exclusive");
    }
    if (s.toList.empty() && s.split) {
        return SplitWithoutTo();
    }
    if (!s.saveEmlFile.empty() && !s.openEmlFile.empty()) {
        s.ErrorLevel = kExitEmlNotSaved;
        PrintError("Couldn't save EML file to disk, Error: incompatible parameter OPENEML\n");
        return s.ErrorLevel;
    }
    if (s.saveEmlFile == "-" && s.reportFile == "-") {
        s.ErrorLevel = kExitEmlNotSaved;
        PrintError("Error: -SAVEEML - and -REPORT - cannot both write to standard output");
        return s.ErrorLevel;
    }
    const bool anyone = NamesSomeone(s.toList) || NamesSomeone(s.ccList) || NamesSomeone(s.bccList);
    // A saved message brings its own From line: its envelope sender may come alone.
    const bool sender = !s.fromAddress.empty() || (!s.openEmlFile.empty() && !s.envelopeFrom.empty());
    if (!anyone || !sender) {
        s.ErrorLevel = kExitNoAddresses;
        PrintError("Error: fields TO (CC, BCC) and FROM are required");
        return s.ErrorLevel;
    }
    if (s.openEmlFile.empty() && CMailAddress(s.fromAddress).m_address == "<>" &&
        !ReplacesGeneratedLine(s.customHeaders, "From")) {
        // "From: <>" is no header a reader or a server takes.
        s.ErrorLevel = kExitNoAddresses;
        PrintError("Error: -FROM <> is the null sender, which no From header can show; give "
                   "the header with -HEADER \"From: ...\", or the null sender with -ENVFROM <>");
        return s.ErrorLevel;
    }
    if (s.split && !NamesSomeone(s.toList)) {
        // Copies would go to nobody and still count as sent.
        return SplitWithoutTo();
    }

    if (!CheckAddressesAndCharset()) return s.ErrorLevel;
    if (s.saveEmlFile.empty() && !CheckCredentialValues()) return s.ErrorLevel;

    if (s.tlsProtocols == 0 && !EngineOffersTls13()) s.tlsProtocols = -1;
    // Whatever way the run ends, the TLS engine's set-up is over before it does.
    struct WarmUpEnd {
        ~WarmUpEnd() { FinishTlsWarmUp(); }
    } warmUpEnd;
    if (s.saveEmlFile.empty() && (s.ssl || s.startTls))
        CSmtpConnection::WarmUpTls(s.tlsProtocols, s.ignoreTlsErrors);

    std::unique_ptr<CMailMessage> message;
    if (!Prepare(message)) return s.ErrorLevel;
    if (message && !CheckHeaderLines(*message)) return s.ErrorLevel;
    if (message && !s.saveEmlFile.empty() && !CheckSaveTarget(*message)) return s.ErrorLevel;

    if (s.oldStyle) {
        if (s.authMethod == AUTH_PLAIN) s.authMethod = AUTH_PLAINOLD;
    } else if (s.authMethod == AUTH_NONE && !s.userName.empty() && !s.password.empty()) {
        s.authMethod = AUTH_AUTO;
    }

    if (!s.saveEmlFile.empty()) {
        if (message) SaveMessage(*message);
        return s.ErrorLevel;
    }

    CSmtpConnection connection;
    if (s.dialUp) connection.Dial();
    if (!s.heloName.empty()) connection.SetHeloName(s.heloName);
    connection.SetTlsProtocols(s.tlsProtocols);
    if (s.ignoreTlsErrors) connection.SetIgnoreCertErrors(1);
    connection.SetBindAddress(s.bindAddress);

    bool connected = false;
    int systemError = 0;
    RunRecord().Connecting(s.server, static_cast<unsigned>(s.port));
    try {
        connection.Connect(s.server, s.authMethod, s.userName, s.password,
                           static_cast<unsigned>(s.port), s.ssl != 0);
        connected = true;
    } catch (...) {
        systemError = ReportMailException(MailContext::Connecting);
    }
    // Authentication was the password's only use.
    Wipe(s.password);

    // Also after a failure past the handshake, e.g. a refused greeting.
    if (s.debug && connection.TlsConnectionInfoValid()) {
        SetColorProgress();
        WriteText(RemoveChars(TlsReport(connection.TlsConnectionInfo()), "\r") + "\n");
        SetColorNormal();
    }

    if (connected) {
        CSessionTransport transport(connection);
        SendTransactions(message.get(), transport);
    } else {
        const std::string text = systemError == -1 ? std::string("(no additional information available)\n")
                                                   : SystemErrorText(systemError);
        s.ErrorLevel = kExitNoConnection;
        PrintNotice("\nCouldn't connect to server, Error: " + text);
        PrintConnectNote(s.server, systemError);
    }

    message.reset();
    bool disconnected = true;
    try {
        connection.Disconnect(s.sendQuit != 0);
    } catch (...) {
        disconnected = false;
    }
    if (s.dialUp && disconnected) connection.HangUp();
    return s.ErrorLevel;
}
