#include "cmdline/parser.h"

#include <climits>
#include <cstdint>
#include <initializer_list>

#include "app/console.h"
#include "app/settings.h"
#include "app/text_util.h"
#include "cmdline/option_table.h"
#include "cmdline/param_file.h"
#include "platform/system.h"

namespace {

constexpr size_t kMaxShownValue = 100;

bool NameIs(const std::string& upper, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (upper == n) return true;
    return false;
}

// Seconds to milliseconds. Negative values count as 0 and products beyond 32 bits are
// held at the largest value, so a wait never runs backwards and a time-out never wraps.
int SecondsToMs(const std::string& value) {
    long long ms = static_cast<long long>(LeadingNumber(RemoveLineBreaks(value))) * 1000;
    if (ms < 0) ms = 0;
    if (ms > INT_MAX) ms = INT_MAX;
    return static_cast<int>(ms);
}

void WarnUnknown(const std::string& text) {
    gSettings.WarningLevel = 11;
    PrintWarning(StrFormat("Warning: Unknown parameter: %s", text.c_str()));
}

void ApplyAuth(const std::string& name, const std::string& value) {
    static const struct {
        const char* word;
        int method;
    } kMethods[] = {{"LOGIN", AUTH_LOGIN}, {"PLAINOLD", AUTH_PLAINOLD}, {"PLAIN", AUTH_PLAIN},
                    {"NTLM", AUTH_NTLM},   {"CRAM-MD5", AUTH_CRAM_MD5}, {"AUTO", AUTH_AUTO},
                    {"XOAUTH2", AUTH_XOAUTH2}, {"OAUTHBEARER", AUTH_OAUTHBEARER}};
    const std::string v = RemoveLineBreaks(value);
    for (const auto& m : kMethods)
        if (EqualsNoCase(v, m.word)) gSettings.authMethod = m.method;
    if (!RequireValue(name, value)) return;
    // A method named earlier stays in force, so a later unknown word is not reported.
    if (gSettings.authMethod == AUTH_NONE && !gSettings.quiet) WarnUnknown(v);
}

void ApplyPriority(const std::string& name, const std::string& value) {
    static const struct {
        const char* word;
        const char* digit;
        int level;
    } kLevels[] = {{"LOWEST", "5", 5}, {"LOW", "4", 4},     {"NORMAL", "3", 3},
                   {"HIGH", "2", 2},   {"HIGHEST", "1", 1}, {"NOTSET", "0", 0}};
    const std::string v = RemoveLineBreaks(value);
    bool matched = false;
    for (const auto& l : kLevels) {
        if (EqualsNoCase(v, l.word) || v == l.digit) {
            gSettings.priority = l.level;
            matched = true;
        }
    }
    if (!RequireValue(name, value)) return;
    if (!matched && !gSettings.quiet) WarnUnknown(v);
}

void ApplyTls(const std::string& name, const std::string& value) {
    static const struct {
        const char* word;
        int bits;
    } kVersions[] = {{"1.0", SP_PROT_TLS1_0_CLIENT}, {"1.1", SP_PROT_TLS1_1_CLIENT},
                     {"1.2", SP_PROT_TLS1_2_CLIENT}, {"1.3", SP_PROT_TLS1_3_CLIENT},
                     {"SSLv3", SP_PROT_SSL3_CLIENT}, {"SSLv2", SP_PROT_SSL2_CLIENT}};
    RunSettings& s = gSettings;
    const std::string v = RemoveLineBreaks(value);
    bool matched = false;
    for (const auto& ver : kVersions) {
        if (EqualsNoCase(v, ver.word)) {
            s.tlsProtocols |= ver.bits;
            matched = true;
        }
    }
    if (EqualsNoCase(v, "ALL") || EqualsNoCase(v, "ANY")) {
        s.tlsProtocols = 0;
        matched = true;
    }
    if (matched) s.tlsVersionGiven = 1;
    if (!RequireValue(name, value)) return;
    if (!matched && !s.quiet) WarnUnknown(v);
}

// Returns false when the run must stop (invalid port).
bool ApplyPort(const std::string& name, const std::string& value) {
    RunSettings& s = gSettings;
    s.port = LeadingNumber(RemoveLineBreaks(value));
    RequireValue(name, value);
    if (value.empty()) s.port = 587;
    s.portDefaulted = 0;
    if (static_cast<unsigned>(s.port) > 65535u) {
        s.ErrorLevel = 9;
        PrintError("Invalid port number. Valid ports: 0-65535.");
        return false;
    }
    return true;
}

void AppendJoined(std::string& list, const std::string& separator, const std::string& part) {
    if (!list.empty()) list += separator;
    list += part;
}

}  // namespace

std::string RemoveLineBreaks(const std::string& value) { return RemoveChars(value, "\r\n"); }

std::string TrimQuotes(const std::string& value) {
    size_t begin = 0;
    size_t end = value.size();
    while (begin < end && value[begin] == '"') ++begin;
    while (end > begin && value[end - 1] == '"') --end;
    return value.substr(begin, end - begin);
}

void WarnUnexpectedValue(const std::string& value) {
    if (value.empty()) return;
    WarnUnknown(CutUtf8(value, kMaxShownValue));
}

bool RequireValue(const std::string& name, const std::string& value) {
    if (!value.empty()) return true;
    gSettings.WarningLevel = 19;
    PrintWarning(StrFormat("Warning: Missing parameter after %s command", name.c_str()));
    return false;
}

void ApplyOption(std::string& name, std::string& value, int& valueFromFile) {
    RunSettings& s = gSettings;
    if (valueFromFile) {
        valueFromFile = 0;
        std::string text;
        if (!ReadParameterFile(TrimQuotes(value), text)) return;
        value = text;
    }

    const std::string n = ToUpperAscii(name);
    const std::string clean = RemoveLineBreaks(value);
    // File names: line breaks go first so that quotes before a final line end are trimmed.
    const std::string fileName = TrimQuotes(clean);

    if (NameIs(n, {"-SMTP", "-SERVER"})) {
        s.server = clean;
        RequireValue(name, value);
    } else if (n == "-PORT") {
        if (!ApplyPort(name, value)) return;
    } else if (n == "-AUTH") {
        ApplyAuth(name, value);
    } else if (NameIs(n, {"-USER", "-USERNAME"})) {
        s.userName = clean;
        RequireValue(name, value);
    } else if (NameIs(n, {"-PASS", "-PASSWORD"})) {
        s.password = clean;
        RequireValue(name, value);
    } else if (n == "-DIAL") {
        s.dialUp = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-IP") {
        s.bindAddress = clean;
        RequireValue(name, value);
    } else if (n == "-FROMNAME") {
        s.fromName = clean;
        RequireValue(name, value);
    } else if (n == "-FROM") {
        s.fromAddress = clean;
        RequireValue(name, value);
    } else if (NameIs(n, {"-REPLAYTONAME", "-REPLYTONAME"})) {
        s.replyToName = clean;
        RequireValue(name, value);
    } else if (NameIs(n, {"-REPLAYTO", "-REPLYTO"})) {
        s.replyToAddress = clean;
        RequireValue(name, value);
    } else if (n == "-TO" || n == "-CC") {
        s.recipients.push_back(RecipientEntry{value, n == "-TO" ? 0 : 1});
        RequireValue(name, value);
    } else if (n == "-BCC") {
        AppendJoined(s.bccList, ", ", value);
        RequireValue(name, value);
    } else if (NameIs(n, {"-SUBJ", "-SUBJECT"})) {
        s.subject += clean;
        RequireValue(name, value);
    } else if (NameIs(n, {"-MSG", "-BODY", "-TEXT", "-MESSAGE"})) {
        s.body += value;
        RequireValue(name, value);
    } else if (NameIs(n, {"-CR", "-ENTER"})) {
        s.body += '\n';
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-ATTACH", "-FILE"})) {
        AppendJoined(s.attachments, "| ", TrimQuotes(value));
        RequireValue(name, value);
    } else if (n == "-CHARSET") {
        // An empty label would make every encoded word unreadable, so it keeps the default.
        s.charset = clean.empty() ? kDefaultCharset : clean;
        s.charsetGiven = 1;
        RequireValue(name, value);
    } else if (n == "-MIME") {
        s.mime = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-HTML") {
        s.html = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-HTMLFILE") {
        s.htmlFile = clean;
        RequireValue(name, value);
    } else if (n == "-PRIORITY") {
        ApplyPriority(name, value);
    } else if (NameIs(n, {"-ORGANIZATION", "-ORG"})) {
        s.organization = clean;
        RequireValue(name, value);
    } else if (n == "-COMMENT") {
        s.comment = clean;
        RequireValue(name, value);
    } else if (n == "-PRECEDENCE") {
        s.precedence = clean;
        RequireValue(name, value);
    } else if (NameIs(n, {"-DEBUG", "-D"})) {
        s.debug = 1;
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-QUIET", "-Q"})) {
        s.quiet = 1;
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-HOMEPAGE", "-HOME"})) {
        s.openHomePage = 1;
    } else if (n == "-TIMEOUT") {
        s.timeoutMs = SecondsToMs(value);
        if (s.timeoutMs == 0) s.timeoutMs = 60000;
        RequireValue(name, value);
    } else if (NameIs(n, {"-RESULT", "-POPUP"})) {
        s.resultBox = 1;
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-CONFIRM", "-RC"})) {
        s.confirmReading = 1;
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-ONLINEHELP", "-OH", "-??"})) {
        s.openOnlineHelp = 1;
    } else if (n == "-TESTHTML") {
        s.testHtml = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-LOG") {
        s.logFile = fileName;
        RequireValue(name, value);
    } else if (NameIs(n, {"-LU", "-DOUPDATE"})) {
        s.forceUpdateCheck = 1;
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-DLU", "-DONTUPDATE"})) {
        s.suppressUpdateCheck = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-WAITBEFORE") {
        s.waitBeforeMs = SecondsToMs(value);
        RequireValue(name, value);
    } else if (n == "-WAITAFTER") {
        s.waitAfterMs = SecondsToMs(value);
        RequireValue(name, value);
    } else if (n == "-HEADER") {
        s.customHeaders.push_back(clean);
        RequireValue(name, value);
    } else if (n == "-SSL") {
        s.ssl = 1;
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-DEBUGX", "-DX"})) {
        s.debug = 1;
        s.debugTrace = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-STARTTLS") {
        s.startTls = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-OLDSTYLE") {
        s.oldStyle = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-NOXMAILER") {
        s.noXMailer = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-SAVEEML") {
        s.saveEmlFile = fileName;
        RequireValue(name, value);
    } else if (n == "-OPENEML") {
        s.openEmlFile = clean;
        RequireValue(name, value);
    } else if (NameIs(n, {"-CONFIG", "-CFG"})) {
        // Even without a name the load is tried: a run whose configuration is missing must
        // stop rather than send with half its settings.
        LoadConfigFile(fileName);
        RequireValue(name, value);
    } else if (NameIs(n, {"-SPLIT", "-TOEACH"})) {
        s.split = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-HIDE") {
        DetachConsole();
        ResetConsoleDetection();
        WarnUnexpectedValue(value);
    } else if (n == "-HELO") {
        s.heloName = clean;
        RequireValue(name, value);
    } else if (NameIs(n, {"-IGNOREATTACHERRORS", "-IAE"})) {
        s.ignoreAttachErrors = 1;
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-LOGSUCCESS", "-LS"})) {
        s.logSuccessFile = fileName;
        RequireValue(name, value);
    } else if (NameIs(n, {"-LOGFAILURE", "-LF"})) {
        s.logFailureFile = fileName;
        RequireValue(name, value);
    } else if (n == "-TONAME") {
        s.recipientNames.push_back(clean);
        RequireValue(name, value);
    } else if (n == "-NOID") {
        s.noMessageId = 1;
        WarnUnexpectedValue(value);
    } else if (n == "-TLS") {
        ApplyTls(name, value);
    } else if (NameIs(n, {"-IGNORETLSERRORS", "-ITE"})) {
        s.ignoreTlsErrors = 1;
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-EMOJI", "-EMOTE", "-SMILEY"})) {
        s.emoji = 1;
        WarnUnexpectedValue(value);
    } else if (NameIs(n, {"-MESSAGEID", "-MSGID", "-ID"})) {
        s.messageId = clean;
        RequireValue(name, value);
    }

    name.clear();
    value.clear();
}

int ParseArguments(int count, const char* const* words) {
    RunSettings& s = gSettings;
    std::string currentOption;
    std::string collectedValue;
    int valueFromFile = 0;

    for (int i = 1; i < count; ++i) {
        const std::string word = words[i] ? words[i] : "";
        const int index = FindOption(word);
        if (IsFileMarkerIndex(index)) {
            valueFromFile = 1;
        } else if (index >= 0) {
            if (i > 1) {
                ApplyOption(currentOption, collectedValue, valueFromFile);
                if (s.ErrorLevel != 0) return s.ErrorLevel;
            }
            currentOption = optionNames[static_cast<size_t>(index)];
        } else if (!currentOption.empty()) {
            if (!collectedValue.empty()) collectedValue += ' ';
            collectedValue += word;
        } else {
            WarnUnknown(word);
        }
    }
    if (count > 1) {
        ApplyOption(currentOption, collectedValue, valueFromFile);
        if (s.ErrorLevel != 0) return s.ErrorLevel;
    }
    if (s.portDefaulted && s.ssl) s.port = 465;
    return 0;
}
