#include "smtp/send_driver.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "base/text_util.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "mime/attachments.h"
#include "mime/compose.h"
#include "mime/headers.h"
#include "mime/message.h"
#include "mime/writer.h"
#include "net/auth/secret_wipe.h"
#include "net/tls/engine.h"
#include "net/tls/tls_report.h"
#include "platform/errors.h"
#include "smtp/address_check.h"
#include "smtp/eml.h"
#include "smtp/mail_errors.h"
#include "smtp/mail_exception.h"
#include "smtp/mail_parameters.h"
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

// A transaction step's outcome: false when it failed, which is then reported in the
// sending context.
bool Outcome(CMailTransport& connection, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (...) {
        ReportMailException(MailContext::Sending, connection.LastResponse());
        return false;
    }
}

void BeginRecord(const MailJob& job) {
    RunRecord().BeginTransaction(job.message ? MessageIdOf(*job.message) : std::string(),
                                 EnvelopeAddress(job.message ? job.message->EnvelopeSender() : job.sender));
}

void SendOne(const MailJob& job, CMailTransport& connection) {
    BeginRecord(job);
    Outcome(connection, [&] {
        connection.Open(job);
        connection.Complete(job, false);
    });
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

// The end of one copy of a split run: its own log line, and the levels moved aside so
// that every copy starts clean.
void FinishCopy(const std::string& address, bool ok) {
    RunSettings& s = gSettings;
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
}

// The copies of a split run, a transaction each, a failed one reset before the next.
// Where the transport pipelines, a copy's end waits to leave in one write with the next
// copy's opening; its outcome is read and told before the next copy begins, so that the
// console, the run log and the record read as in lock-step.
void SendCopies(const std::vector<std::string>& addresses, CMailTransport& connection,
                const std::function<MailJob(int)>& copyOf, const std::function<void(int)>& afterCopy) {
    RunSettings& s = gSettings;
    const int count = static_cast<int>(addresses.size());
    int held = -1;          // the copy whose outcome the transport still holds
    bool resetDue = false;  // the copy before failed
    const auto finish = [&](int i, bool ok) {
        FinishCopy(addresses[i], ok);
        if (!ok) resetDue = true;
    };
    const auto endHeld = [&] {
        finish(held, Outcome(connection, [&] { connection.EndHeld(); }));
        held = -1;
    };
    for (int i = 0; i < count; ++i) {
        const MailJob job = copyOf(i);
        std::exception_ptr openFailure;
        try {
            connection.Open(job);
        } catch (...) {
            openFailure = std::current_exception();
        }
        if (held >= 0) endHeld();
        if (resetDue) {
            ResetAfterFailure(connection);
            resetDue = false;
        }
        if (!s.quiet) WriteText(StrFormat("%d of %d... ", i + 1, count));
        BeginRecord(job);
        bool holding = false;
        const bool ok = Outcome(connection, [&] {
            if (openFailure) std::rethrow_exception(openFailure);
            holding = connection.Complete(job, i + 1 < count);
        });
        afterCopy(i);
        if (holding) held = i;
        else finish(i, ok);
    }
    if (held >= 0) endHeld();
    if (resetDue) ResetAfterFailure(connection);
}

// Every address of the run a server sees: the sender and every recipient as the
// transactions send them, and a composed message's Reply-To, whose header text needs
// SMTPUTF8 just as the envelope does when its local part is not ASCII.
std::vector<std::string> RunAddresses(const CMailMessage* message) {
    const RunSettings& s = gSettings;
    std::vector<std::string> out;
    if (message) {
        out.push_back(EnvelopeAddress(message->EnvelopeSender()));
        for (int kind : {kRecipientTo, kRecipientCc, kRecipientBcc})
            for (int i = 0; i < message->RecipientCount(kind); ++i)
                out.push_back(message->RecipientAt(i, kind)->m_address);
        if (!message->m_replyTo.m_address.empty()) out.push_back(message->m_replyTo.m_address);
        return out;
    }
    out.push_back(EnvelopeAddress(EnvelopeSenderOf(s.envelopeFrom, s.fromAddress)));
    // A split message file goes to the To recipients only.
    CMailMessage scratch;
    for (std::string list : {s.toList, s.split ? std::string() : s.ccList,
                             s.split ? std::string() : s.bccList}) {
        NormalizeAddressList(list);
        if (!list.empty()) scratch.AddRecipientList(list, kRecipientTo);
    }
    for (int i = 0; i < scratch.RecipientCount(kRecipientTo); ++i)
        out.push_back(scratch.RecipientAt(i, kRecipientTo)->m_address);
    return out;
}

// The size of the run's largest transaction: with -SPLIT each copy's To line names its
// own recipient. None when a size is known only once the message is written.
std::optional<uint64_t> LargestSentSize(CMailMessage& message) {
    if (!gSettings.split) return SentSize(message);
    std::vector<std::unique_ptr<CMailAddress>> to = std::move(message.m_to);
    std::optional<uint64_t> largest = 0;
    for (const auto& address : to) {
        message.m_to.clear();
        message.m_to.push_back(std::make_unique<CMailAddress>(*address));
        const std::optional<uint64_t> size = SentSize(message);
        if (!size) largest.reset();
        if (!largest) break;
        largest = std::max(*largest, *size);
    }
    message.m_to = std::move(to);
    return largest;
}

}  // namespace

bool PrepareEnvelope(CMailMessage* message, CSmtpConnection& connection) {
    RunSettings& s = gSettings;
    const EhloExtensions& ext = connection.Extensions();
    MailFacts facts;
    facts.dsn = DsnRequestOf(s);
    const std::vector<std::string> addresses = RunAddresses(message);
    for (const std::string& address : addresses) {
        const ServerAddress form = AddressForServer(ext, address);
        if (form.exitCode != 0) {
            s.ErrorLevel = form.exitCode;
            PrintError(form.error);
            return false;
        }
        facts.smtpUtf8 = facts.smtpUtf8 || form.smtpUtf8;
    }
    std::optional<uint64_t> size;
    if (message) {
        const MessageMeasure measure = MeasureMessage(*message);
        facts.eightBit = measure.eightBit;
        facts.smtpUtf8 = facts.smtpUtf8 || measure.eightBitHeader;
        size = LargestSentSize(*message);
    } else {
        // A file that cannot be measured is refused by the transaction itself.
        EmlFacts eml;
        if (MeasureEmlFile(s.openEmlFile, kEmlBlockSize, eml)) {
            size = eml.size;
            facts.eightBit = eml.eightBit;
            facts.smtpUtf8 = facts.smtpUtf8 || eml.eightBitHeader;
        }
    }
    if (size && ExceedsSizeLimit(ext, *size)) {
        s.ErrorLevel = kExitMessageTooBig;
        PrintError(SizeLimitError(*size, ext.sizeLimit));
        return false;
    }
    facts.size = size;
    // A note, not a warning: the message still goes as asked, and the exit code stays 0.
    if (BuildMailParameters(ext, facts).dsnLeftOut) PrintNotice(DsnLeftOutNote());
    connection.SetTransactionFacts(facts, message);
    return true;
}

void SendTransactions(CMailMessage* message, CMailTransport& connection) {
    RunSettings& s = gSettings;
    if (s.openEmlFile.empty()) {
        MailJob job;
        job.message = message;
        if (!s.split) {
            SendOne(job, connection);
            return;
        }
        std::vector<CMailAddress> to;
        std::vector<std::string> addresses;
        for (int i = 0; i < message->RecipientCount(kRecipientTo); ++i) {
            to.push_back(*message->RecipientAt(i, kRecipientTo));
            addresses.push_back(to.back().m_address);
        }
        while (message->RecipientCount(kRecipientTo) > 0) message->RemoveRecipient(0, kRecipientTo);
        SendCopies(
            addresses, connection,
            [&](int i) {
                message->AddRecipientAddress(to[i], kRecipientTo);
                return job;
            },
            [&](int) { message->RemoveRecipient(0, kRecipientTo); });
        return;
    }

    NormalizeAddressList(s.toList);
    NormalizeAddressList(s.ccList);
    NormalizeAddressList(s.bccList);
    CMailMessage scratch;
    scratch.AddRecipientList(s.toList, kRecipientTo);
    MailJob file;
    file.path = s.openEmlFile;
    file.sender = EnvelopeSenderOf(s.envelopeFrom, s.fromAddress);
    file.chunkSize = kEmlBlockSize;
    if (!s.split) {
        if (!s.ccList.empty()) scratch.AddRecipientList(s.ccList, kRecipientTo);
        if (!s.bccList.empty()) scratch.AddRecipientList(s.bccList, kRecipientTo);
        for (int i = 0; i < scratch.RecipientCount(kRecipientTo); ++i)
            file.recipients.push_back(scratch.RecipientAt(i, kRecipientTo)->m_address);
        SendOne(file, connection);
        return;
    }
    std::vector<std::string> addresses;
    for (int i = 0; i < scratch.RecipientCount(kRecipientTo); ++i)
        addresses.push_back(scratch.RecipientAt(i, kRecipientTo)->m_address);
    SendCopies(
        addresses, connection,
        [&](int i) {
            MailJob one = file;
            one.recipients = {addresses[i]};
            return one;
        },
        [](int) {});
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
        if (PrepareEnvelope(message.get(), connection)) {
            CSessionTransport transport(connection);
            SendTransactions(message.get(), transport);
        }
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
