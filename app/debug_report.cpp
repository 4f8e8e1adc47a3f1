#include "app/debug_report.h"

#include "app/secret_source.h"
#include "base/text_util.h"
#include "core/auth_method.h"
#include "core/console.h"
#include "core/settings.h"
#include "platform/system.h"

namespace {

constexpr size_t kLabelWidth = 17;
// The password itself never reaches the console or a captured log.
constexpr const char* kPasswordMask = "********";

void Line(const std::string& label, const std::string& value) {
    std::string padded = label;
    if (padded.size() < kLabelWidth) padded.append(kLabelWidth - padded.size(), ' ');
    WriteLine(padded + value);
}

void LineIfSet(const std::string& label, const std::string& value) {
    if (!value.empty()) Line(label, value);
}

void YesIf(const std::string& label, int flag) {
    if (flag) Line(label, "Yes");
}

}  // namespace

std::string CharsetDescription(const std::string& charset) {
    static const struct {
        const char* name;
        const char* description;
    } kCharsets[] = {
        {"utf-8", "Unicode"},
        {"windows-1250", "Central European"},
        {"windows-1251", "Cyrillic"},
        {"windows-1252", "Western European"},
        {"windows-1253", "Greek"},
        {"windows-1254", "Turkish"},
        {"windows-1255", "Hebrew"},
        {"windows-1256", "Arabic"},
        {"windows-1257", "Baltic"},
        {"windows-1258", "Vietnamese"},
        {"iso-8859-1", "Western European"},
        {"iso-8859-2", "Central European"},
        {"iso-8859-3", "South European"},
        {"iso-8859-4", "North European"},
        {"iso-8859-5", "Cyrillic"},
        {"iso-8859-6", "Arabic"},
        {"iso-8859-7", "Greek"},
        {"iso-8859-8", "Hebrew"},
        {"iso-8859-9", "Turkish"},
        {"iso-8859-10", "Nordic"},
        {"iso-8859-11", "Thai"},
        {"iso-8859-12", "Devanagari"},
        {"iso-8859-13", "Baltic Rim"},
        {"iso-8859-14", "Celtic"},
        {"iso-8859-15", "Latin-9"},
        {"iso-8859-16", "South-Eastern European"},
    };
    const std::string lower = ToLowerAscii(charset);
    for (const auto& c : kCharsets)
        if (lower == c.name) return c.description;
    return std::string();
}

std::string PriorityName(int priority) {
    static const char* const kNames[] = {"Highest", "High", "Normal", "Low", "Lowest"};
    if (priority >= 1 && priority <= 5) return kNames[priority - 1];
    return "Not set";
}

std::string AuthMethodName(int method) {
    const AuthMethodRow* row = FindAuthMethod(method);
    return row ? row->reportName : std::string();
}

std::string OsDescription() {
    std::string name = OsPrettyName();
    if (name.empty()) return std::string();
    return name + Separator() + (Is64BitMachine() ? "64-bit" : "32-bit");
}

std::string OsBuildText() { return KernelRelease(); }

void PrintDebugReport() {
    const RunSettings& s = gSettings;
    if (s.quiet) return;
    const std::string sep = Separator();

    const std::string os = OsDescription();
    if (!os.empty()) {
        Line("OS", os);
        LineIfSet("Build", OsBuildText());
        WriteLine();
    }

    for (const std::string& file : s.settingsFilesRead) Line("Settings file", file);
    LineIfSet("Account", s.account);
    if (!s.settingsFilesRead.empty() || !s.account.empty()) WriteLine();

    Line("From", (s.fromName.empty() ? std::string() : s.fromName + " ") + s.fromAddress);
    LineIfSet("Envelope from", s.envelopeFrom);
    Line("To", s.toList);
    YesIf("Split", s.split);
    LineIfSet("CC", s.ccList);
    LineIfSet("BCC", s.bccList);
    if (!s.replyToAddress.empty()) Line("Reply-To", s.replyToName + " " + s.replyToAddress);
    Line("Subject", s.subject);
    Line("Body", RemoveChars(s.body, "\r"));
    LineIfSet("Attachment(s)", RemoveChars(s.attachments, "\r"));

    const std::string charsetText = CharsetDescription(s.charset);
    Line("Charset", charsetText.empty() ? s.charset : s.charset + sep + charsetText);
    LineIfSet("HTML file name", s.htmlFile);
    Line("Priority", std::to_string(s.priority) + sep + PriorityName(s.priority));
    LineIfSet("Precedence", s.precedence);
    LineIfSet("Organization", s.organization);
    LineIfSet("Comment", s.comment);
    YesIf("Confirm reading", s.confirmReading);
    LineIfSet("DSN notify", DsnNotifyText(s.dsnNotify));
    LineIfSet("DSN return", DsnReturnText(s.dsnRet));
    LineIfSet("DSN envelope id", s.dsnEnvid);
    for (const std::string& h : s.customHeaders) Line("Custom header", h);
    YesIf("No X-Mailer", s.noXMailer);
    YesIf("Auto connect", s.dialUp);
    LineIfSet("Use IP", s.bindAddress);

    WriteLine();
    Line("SMTP server", s.server + sep + std::to_string(s.timeoutMs / 1000) + "s timeout");
    std::string port = std::to_string(s.port);
    if (s.ssl) port += sep + "SSL";
    else if (s.startTls) port += sep + "STARTTLS";
    Line("SMTP port", port);

    WriteLine();
    Line("SMTP auth", AuthMethodName(s.authMethod));
    LineIfSet("Username", s.userName);
    if (!s.password.empty()) Line("Password", kPasswordMask);
    if (!s.passwordEnv.empty()) Line("Password from", "environment variable " + s.passwordEnv);
    if (!s.passwordCommand.empty()) Line("Password from", "command " + PasswordCommandProgram());

    if (s.waitBeforeMs || s.waitAfterMs || s.testHtml || !s.logFile.empty() || s.oldStyle ||
        !s.saveEmlFile.empty() || !s.openEmlFile.empty()) {
        WriteLine();
        if (s.waitBeforeMs) Line("Wait before", std::to_string(s.waitBeforeMs / 1000) + " sec.");
        if (s.waitAfterMs) Line("Wait after", std::to_string(s.waitAfterMs / 1000) + " sec.");
        YesIf("HTML test mode", s.testHtml);
        LineIfSet("Log file name", s.logFile);
        YesIf("Oldstyle", s.oldStyle);
        LineIfSet("Save to EML", s.saveEmlFile);
        LineIfSet("Open EML", s.openEmlFile);
    }
    WriteLine();
}
