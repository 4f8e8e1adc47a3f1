#include "cmdline/option_table.h"

#include <climits>

#include "base/text_util.h"
#include "cmdline/param_file.h"
#include "cmdline/parser.h"
#include "cmdline/settings_files.h"
#include "core/auth_method.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "platform/system.h"

namespace {

RunSettings& S() { return gSettings; }

// Seconds to milliseconds. Negative values count as 0 and products beyond 32 bits are
// held at the largest value, so a wait never runs backwards and a time-out never wraps.
int SecondsToMs(const std::string& value) {
    long long ms = static_cast<long long>(LeadingNumber(RemoveLineBreaks(value))) * 1000;
    if (ms < 0) ms = 0;
    if (ms > INT_MAX) ms = INT_MAX;
    return static_cast<int>(ms);
}

// File names: line breaks go first so that quotes before a final line end are trimmed.
std::string FileNameValue(const std::string& value) { return TrimQuotes(RemoveLineBreaks(value)); }

void AppendJoined(std::string& list, const std::string& separator, const std::string& part) {
    if (!list.empty()) list += separator;
    list += part;
}

// The shapes most rows share.
template <std::string RunSettings::*Field>
void StoreText(const std::string& value) {
    S().*Field = RemoveLineBreaks(value);
}
template <std::string RunSettings::*Field>
void StoreFileName(const std::string& value) {
    S().*Field = FileNameValue(value);
}
template <std::vector<std::string> RunSettings::*Field>
void AddLine(const std::string& value) {
    (S().*Field).push_back(RemoveLineBreaks(value));
}
template <int RunSettings::*Field>
void SetFlag(const std::string&) {
    S().*Field = 1;
}
template <int RunSettings::*Field>
void StoreSeconds(const std::string& value) {
    S().*Field = SecondsToMs(value);
}

// Keyword values: the number a keyword stands for, or -1 when the value names none.
struct Keyword {
    const char* word;
    int number;
};

template <size_t N>
int KeywordNumber(const Keyword (&words)[N], const std::string& value) {
    const std::string v = RemoveLineBreaks(value);
    for (const Keyword& k : words)
        if (EqualsNoCase(v, k.word)) return k.number;
    return -1;
}

constexpr Keyword kPriorities[] = {{"LOWEST", 5}, {"5", 5},  {"LOW", 4},     {"4", 4},
                                   {"NORMAL", 3}, {"3", 3},  {"HIGH", 2},    {"2", 2},
                                   {"HIGHEST", 1}, {"1", 1}, {"NOTSET", 0},  {"0", 0}};

// ALL and ANY stand for 0: no version pinned, the library chooses.
constexpr Keyword kTlsVersions[] = {
    {"1.0", SP_PROT_TLS1_0_CLIENT}, {"1.1", SP_PROT_TLS1_1_CLIENT},
    {"1.2", SP_PROT_TLS1_2_CLIENT}, {"1.3", SP_PROT_TLS1_3_CLIENT},
    {"SSLv3", SP_PROT_SSL3_CLIENT}, {"SSLv2", SP_PROT_SSL2_CLIENT},
    {"ALL", 0},                     {"ANY", 0}};

// An unknown keyword is reported only outside quiet mode, unlike other warnings.
template <size_t N>
bool WarnUnlessKeyword(const Keyword (&words)[N], const std::string& value) {
    if (KeywordNumber(words, value) < 0 && !S().quiet)
        WarnUnknownParameter(RemoveLineBreaks(value));
    return true;
}

void StoreAuth(const std::string& value) {
    const int method = AuthMethodOfWord(RemoveLineBreaks(value));
    if (method >= 0) S().authMethod = method;
}
// A method named earlier stays in force, so a later unknown word is not reported.
bool CheckAuth(const std::string& value) {
    if (S().authMethod == AUTH_NONE && !S().quiet) WarnUnknownParameter(RemoveLineBreaks(value));
    return true;
}

// The methods' lines come from the table of methods, between the fixed ones.
std::vector<const char*> AuthHelpLines() {
    std::vector<const char*> lines = {"SMTP authentication - method:"};
    for (const AuthMethodRow& row : kAuthMethodRows)
        if (*row.helpLine != '\0') lines.push_back(row.helpLine);
    lines.push_back("default        -- no authentication is used");
    lines.push_back("Authentication (except NTLM) requires -USER and -PASS");
    return lines;
}

// The password's three sources: the one given last holds.
void StorePassword(const std::string& value) {
    S().password = RemoveLineBreaks(value);
    S().passwordEnv.clear();
    S().passwordCommand.clear();
}
void StorePasswordEnv(const std::string& value) {
    S().passwordEnv = TrimQuotes(RemoveLineBreaks(value));
    S().password.clear();
    S().passwordCommand.clear();
}
// The command keeps its quotes: they group its words (SplitCommandWords).
void StorePasswordCommand(const std::string& value) {
    S().passwordCommand = RemoveLineBreaks(value);
    S().password.clear();
    S().passwordEnv.clear();
}

void StorePriority(const std::string& value) {
    const int level = KeywordNumber(kPriorities, value);
    if (level >= 0) S().priority = level;
}
bool CheckPriority(const std::string& value) {
    return WarnUnlessKeyword(kPriorities, value);
}

void StoreTls(const std::string& value) {
    const int bits = KeywordNumber(kTlsVersions, value);
    if (bits < 0) return;
    S().tlsProtocols = bits == 0 ? 0 : (S().tlsProtocols | bits);
    S().tlsVersionGiven = 1;
}
bool CheckTls(const std::string& value) {
    return WarnUnlessKeyword(kTlsVersions, value);
}

void StorePort(const std::string& value) {
    S().port = value.empty() ? kDefaultPort : LeadingNumber(RemoveLineBreaks(value));
    S().portDefaulted = 0;
}
bool CheckPort(const std::string&) {
    if (static_cast<unsigned>(S().port) <= 65535u) return true;
    S().ErrorLevel = kExitBadPort;
    PrintError("Invalid port number. Valid ports: 0-65535.");
    return false;
}

void StoreTimeout(const std::string& value) {
    S().timeoutMs = SecondsToMs(value);
    if (S().timeoutMs == 0) S().timeoutMs = kDefaultTimeoutMs;
}

void StoreCharset(const std::string& value) {
    const std::string clean = RemoveLineBreaks(value);
    // An empty label would make every encoded word unreadable, so it keeps the default.
    S().charset = clean.empty() ? kDefaultCharset : clean;
    S().charsetGiven = 1;
}

void StoreDebugTrace(const std::string&) {
    S().debug = 1;
    S().debugTrace = 1;
}

void LoadConfig(const std::string& value) {
    // Even without a name the load is tried: a run whose configuration is missing must
    // stop rather than send with half its settings.
    LoadConfigFile(FileNameValue(value));
}

// "-" is standard output, which then carries the document alone: the console's text
// goes to standard error from here on (RunMain does so at once when the command line
// itself names it).
void StoreReport(const std::string& value) {
    S().reportFile = FileNameValue(value);
    if (S().reportFile == "-") MoveConsoleToStandardError();
}

// As -REPORT -: standard output then carries the message alone.
void StoreSaveEml(const std::string& value) {
    S().saveEmlFile = FileNameValue(value);
    if (S().saveEmlFile == "-") MoveConsoleToStandardError();
}

// Delivery status notifications (RFC 3461). A value the server would refuse stops the
// run here, before anything is composed or sent.
constexpr size_t kMaxShownDsnValue = 100;
// RFC 3461 4.4: the id itself, before it is written as xtext.
constexpr size_t kMaxEnvidLength = 100;

std::string ShownDsnValue(const std::string& value) { return CutUtf8(value, kMaxShownDsnValue); }

bool RefuseDsnValue(const std::string& text) {
    S().ErrorLevel = kExitBadDsnValue;
    PrintError(text);
    return false;
}

// -NOTIFY's bits, or the refusal in words. Blanks around a word are allowed, so that
// "SUCCESS, DELAY" as two words of the command line reads as one list.
struct NotifyValue {
    int bits = 0;
    std::string error;
};

NotifyValue ParseNotify(const std::string& value) {
    NotifyValue out;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const size_t length = comma == std::string::npos ? std::string::npos : comma - start;
        const std::string word = Trim(value.substr(start, length));
        int bit = 0;
        for (const DsnNotifyWord& w : kDsnNotifyWords)
            if (EqualsNoCase(word, w.word)) bit = w.bit;
        if (bit == 0) {
            // An empty word says nothing by itself: the whole list shows where it was.
            out.error = "Error: -NOTIFY takes NEVER or a list of SUCCESS, FAILURE and DELAY "
                        "separated by ',', not: " + ShownDsnValue(word.empty() ? value : word);
            return out;
        }
        if (out.bits & bit) {
            out.error = "Error: -NOTIFY names " + ToUpperAscii(word) + " twice";
            return out;
        }
        out.bits |= bit;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if ((out.bits & kNotifyNever) && out.bits != kNotifyNever)
        out.error = "Error: -NOTIFY NEVER cannot be combined with SUCCESS, FAILURE or DELAY";
    return out;
}

void StoreNotify(const std::string& value) {
    const NotifyValue notify = ParseNotify(RemoveLineBreaks(value));
    if (notify.error.empty()) S().dsnNotify = notify.bits;
}
bool CheckNotify(const std::string& value) {
    const NotifyValue notify = ParseNotify(RemoveLineBreaks(value));
    return notify.error.empty() || RefuseDsnValue(notify.error);
}

constexpr Keyword kDsnReturns[] = {{"FULL", kRetFull}, {"HDRS", kRetHeaders}};

void StoreRet(const std::string& value) {
    const int ret = KeywordNumber(kDsnReturns, value);
    if (ret > 0) S().dsnRet = ret;
}
bool CheckRet(const std::string& value) {
    if (KeywordNumber(kDsnReturns, value) > 0) return true;
    return RefuseDsnValue("Error: -RET takes FULL or HDRS, not: " +
                          ShownDsnValue(RemoveLineBreaks(value)));
}

// Only graphic US-ASCII: a space, a control byte or an 8-bit byte has no place in the id
// a notification quotes.
bool CheckEnvid(const std::string&) {
    const std::string& id = S().dsnEnvid;
    for (unsigned char c : id)
        if (c < 0x21 || c > 0x7E)
            return RefuseDsnValue("Error: -ENVID may hold only printable US-ASCII characters "
                                  "and no spaces: " + ShownDsnValue(id));
    if (id.size() > kMaxEnvidLength)
        return RefuseDsnValue("Error: -ENVID is longer than 100 characters: " +
                              ShownDsnValue(id) + "...");
    return true;
}

void ReleaseConsole(const std::string&) {
    DetachConsole();
    ResetConsoleDetection();
}

using K = OptionKind;
using R = RunSettings;

// Each row: names in stored order, kind, store, check (after the kind's value check),
// then the help: rank, the names as shown (empty: all), the description lines.
std::vector<OptionRow> BuildRows() {
    return {
        {{"-SMTP", "-SERVER"}, K::Value, StoreText<&R::server>, nullptr,
         {10, {}, {"Specifies SMTP server IP address or name, if not specified",
                   "localhost (127.0.0.1) is used"}}},
        {{"-PORT"}, K::Value, StorePort, CheckPort,
         {20, {}, {"Specifies SMTP server port number, if not specified",
                   "default (587) is used"}}},
        {{"-AUTH"}, K::Value, StoreAuth, CheckAuth,
         {200, {}, AuthHelpLines()}},
        {{"-USER", "-USERNAME"}, K::Value, StoreText<&R::userName>, nullptr,
         {210, {}, {"User name for SMTP authentication"}}},
        {{"-PASS", "-PASSWORD"}, K::Value, StorePassword, nullptr,
         {220, {}, {"Password for SMTP authentication"}}},
        {{"-PASSENV"}, K::Value, StorePasswordEnv, nullptr,
         {221, {}, {"Take the password or token from this environment variable"}}},
        {{"-PASSCMD"}, K::Value, StorePasswordCommand, nullptr,
         {222, {}, {"Take the password or token from the first line this command",
                    "prints (run without a shell, within -TIMEOUT)"}}},
        {{"-DIAL"}, K::Flag, SetFlag<&R::dialUp>, nullptr,
         {420, {}, {"Bring up a dial-up connection before sending"}}},
        {{"-IP"}, K::Value, StoreText<&R::bindAddress>, nullptr,
         {430, {}, {"Local IP address to connect from"}}},
        {{"-FROMNAME"}, K::Value, StoreText<&R::fromName>, nullptr,
         {120, {}, {"Sender display name"}}},
        {{"-FROM"}, K::Value, StoreText<&R::fromAddress>, nullptr,
         {110, {}, {"Sender email address"}}},
        {{"-ENVFROM"}, K::Value, StoreText<&R::envelopeFrom>, nullptr,
         {115, {}, {"Envelope sender (MAIL FROM) when it differs from -FROM;",
                    "-ENVFROM <> sends the null sender"}}},
        {{"-REPLAYTONAME", "-REPLYTONAME"}, K::Value, StoreText<&R::replyToName>, nullptr,
         {150, {"-REPLYTONAME"}, {"Reply-to display name"}}},
        {{"-REPLAYTO", "-REPLYTO"}, K::Value, StoreText<&R::replyToAddress>, nullptr,
         {140, {"-REPLYTO"}, {"Reply-to email address"}}},
        {{"-TO"}, K::Value,
         [](const std::string& value) { S().recipients.push_back(RecipientEntry{value, 0}); },
         nullptr,
         {30, {}, {"Destination email address or list of addresses separated", "by ',' or ';'"}}},
        {{"-CC"}, K::Value,
         [](const std::string& value) { S().recipients.push_back(RecipientEntry{value, 1}); },
         nullptr,
         {60, {}, {"Carbon copy address or list of addresses separated", "by ',' or ';'"}}},
        {{"-BCC"}, K::Value,
         [](const std::string& value) { AppendJoined(S().bccList, ", ", value); }, nullptr,
         {70, {}, {"Blind carbon copy address or list of addresses separated", "by ',' or ';'"}}},
        {{"-SUBJECT", "-SUBJ"}, K::Value,
         [](const std::string& value) { S().subject += RemoveLineBreaks(value); }, nullptr,
         {130, {}, {"Subject of the message"}}},
        {{"-BODY", "-TEXT", "-MESSAGE", "-MSG"}, K::Value,
         [](const std::string& value) { S().body += value; }, nullptr,
         {80, {"-MSG", "-BODY", "-TEXT", "-MESSAGE"},
          {"Message text; several of them are joined together", "in the given order"}}},
        {{"-ATTACH", "-FILE"}, K::Value,
         [](const std::string& value) { AppendJoined(S().attachments, "| ", TrimQuotes(value)); },
         nullptr,
         {160, {}, {"Attach a file; wildcards like *.txt are allowed and the",
                    "option can be given more than once"}}},
        {{"-CHARSET"}, K::Value, StoreCharset, nullptr,
         {360, {}, {"Character set of the message (default is UTF-8); UTF-8",
                    "texts are converted into it"}}},
        {{"-MIME"}, K::Flag, SetFlag<&R::mime>, nullptr,
         {320, {}, {"Send the message text MIME encoded"}}},
        {{"-HTML"}, K::Flag, SetFlag<&R::html>, nullptr, {330, {}, {"The message text is HTML"}}},
        {{"-HTMLFILE"}, K::Value, StoreText<&R::htmlFile>, nullptr,
         {340, {}, {"Send an HTML file as the message; its local images are",
                    "embedded in the message"}}},
        {{"-PRIORITY"}, K::Value, StorePriority, CheckPriority,
         {370, {}, {"Set email priority (default is NORMAL):", "-PRIORITY 5 or LOWEST",
                    "-PRIORITY 4 or LOW", "-PRIORITY 3 or NORMAL", "-PRIORITY 2 or HIGH",
                    "-PRIORITY 1 or HIGHEST", "-PRIORITY 0 or NOTSET"}}},
        {{"-ORGANIZATION", "-ORG"}, K::Value, StoreText<&R::organization>, nullptr,
         {390, {}, {"Add an Organization header"}}},
        {{"-PRECEDENCE"}, K::Value, StoreText<&R::precedence>, nullptr,
         {400, {}, {"Add a Precedence header, for example bulk or list"}}},
        {{"-COMMENT"}, K::Value, StoreText<&R::comment>, nullptr,
         {380, {}, {"Add a Comments header"}}},
        {{"-QUIET", "-Q"}, K::Flag, SetFlag<&R::quiet>, nullptr,
         {480, {}, {"Quiet mode, nothing is shown"}}},
        {{"-DEBUG", "-D"}, K::Flag, SetFlag<&R::debug>, nullptr,
         {490, {}, {"Show the settings and the server's replies"}}},
        {{"-HOME", "-HOMEPAGE"}, K::Silent, SetFlag<&R::openHomePage>, nullptr,
         {570, {}, {"Open the program's home page"}}},
        {{"-TIMEOUT"}, K::Value, StoreTimeout, nullptr,
         {440, {}, {"Set server timeouts in seconds (default is 60)"}}},
        {{"-RESULT", "-POPUP"}, K::Flag, SetFlag<&R::resultBox>, nullptr,
         {560, {}, {"Show the result in a message box"}}},
        {{"-CONFIRM", "-RC"}, K::Flag, SetFlag<&R::confirmReading>, nullptr,
         {410, {}, {"Ask the recipient for a read confirmation"}}},
        {{"-ONLINEHELP", "-OH", "-??"}, K::Silent, SetFlag<&R::openOnlineHelp>, nullptr,
         {600, {}, {"Open the online help"}}},
        {{"-TESTHTML"}, K::Flag, SetFlag<&R::testHtml>, nullptr,
         {350, {}, {"Send a built-in HTML test message"}}},
        {{"-LOG"}, K::Value, StoreFileName<&R::logFile>, nullptr,
         {530, {}, {"Append a line about the result to this log file"}}},
        {{"-LU", "-DOUPDATE"}, K::Flag, SetFlag<&R::forceUpdateCheck>, nullptr,
         {580, {}, {"Look for a newer version now"}}},
        {{"-DLU", "-DONTUPDATE"}, K::Flag, SetFlag<&R::suppressUpdateCheck>, nullptr,
         {590, {}, {"Do not look for a newer version automatically"}}},
        {{"-WAITBEFORE"}, K::Value, StoreSeconds<&R::waitBeforeMs>, nullptr,
         {450, {}, {"Wait this many seconds before sending (default is 0)"}}},
        {{"-WAITAFTER"}, K::Value, StoreSeconds<&R::waitAfterMs>, nullptr,
         {460, {}, {"Wait this many seconds after sending (default is 0)"}}},
        {{"-HEADER"}, K::Value, AddLine<&R::customHeaders>, nullptr,
         {280, {}, {"Add a custom header line, for example", "-HEADER X-Ticket: 4711"}}},
        {{"-SSL"}, K::Flag, SetFlag<&R::ssl>, nullptr,
         {230, {}, {"Use TLS from the first byte of the connection",
                    "(port 465 is used when -PORT is not given)"}}},
        {{"-DEBUGX", "-DX"}, K::Flag, StoreDebugTrace, nullptr,
         {500, {}, {"Like -DEBUG, and also show every line sent to the server"}}},
        {{"-STARTTLS"}, K::Flag, SetFlag<&R::startTls>, nullptr,
         {240, {}, {"Switch the connection to TLS with the STARTTLS command"}}},
        // A compatibility switch for old scripts, left off the help screen.
        {{"-OLDSTYLE"}, K::Flag, SetFlag<&R::oldStyle>, nullptr, {}},
        {{"-NOXMAILER"}, K::Flag, SetFlag<&R::noXMailer>, nullptr,
         {290, {}, {"Leave out the X-Mailer header"}}},
        {{"-ENTER", "-CR"}, K::Flag, [](const std::string&) { S().body += '\n'; }, nullptr,
         {90, {}, {"Adds a line break to the message text"}}},
        {{"-SAVEEML"}, K::Value, StoreSaveEml, nullptr,
         {510, {}, {"Save the message to an .EML file instead of sending it",
                    "(-SAVEEML - writes it to standard output, the rest to",
                    "standard error)"}}},
        // A saved message's name keeps its quotes: it is used as given.
        {{"-OPENEML"}, K::Value, StoreText<&R::openEmlFile>, nullptr,
         {520, {}, {"Send a message saved earlier as an .EML file",
                    "(-OPENEML - reads it from standard input)"}}},
        {{"-CONFIG", "-CFG"}, K::Value, LoadConfig, nullptr,
         {190, {}, {"Replace part of the command line with contents of",
                    "configuration text file"}}},
        {{"-TOEACH", "-SPLIT"}, K::Flag, SetFlag<&R::split>, nullptr,
         {50, {}, {"Send a separate copy of the message to each -TO recipient"}}},
        {{"-HIDE"}, K::Flag, ReleaseConsole, nullptr,
         {470, {}, {"Release the console, nothing more is shown"}}},
        {{"-HELO"}, K::Value, StoreText<&R::heloName>, nullptr,
         {270, {}, {"Name sent with the EHLO or HELO command",
                    "(default is this computer's name)"}}},
        {{"-IGNOREATTACHERRORS", "-IAE"}, K::Flag, SetFlag<&R::ignoreAttachErrors>, nullptr,
         {170, {}, {"Send the message even when an attachment", "cannot be read"}}},
        {{"-LOGSUCCESS", "-LS"}, K::Value, StoreFileName<&R::logSuccessFile>, nullptr,
         {540, {}, {"Append a line to this log file when the message is sent"}}},
        {{"-LOGFAILURE", "-LF"}, K::Value, StoreFileName<&R::logFailureFile>, nullptr,
         {550, {}, {"Append a line to this log file when sending fails"}}},
        {{"-REPORT"}, K::Value, StoreReport, nullptr,
         {555, {}, {"Write a JSON report of the run to this file when it ends",
                    "(-REPORT - writes it to standard output, the rest to",
                    "standard error)"}}},
        {{"-TONAME"}, K::Value, AddLine<&R::recipientNames>, nullptr,
         {40, {}, {"Display name of a recipient; each -TONAME goes with the next",
                   "-TO or -CC address given without a name"}}},
        {{"-NOID"}, K::Flag, SetFlag<&R::noMessageId>, nullptr,
         {310, {}, {"Leave out the Message-ID header"}}},
        {{"-TLS"}, K::Value, StoreTls, CheckTls,
         {250, {}, {"TLS version used in connection to the SMTP server:",
                    "-TLS 1.0              -- v1.0 of Transport Layer Security",
                    "-TLS 1.1              -- v1.1",
                    "-TLS 1.2              -- v1.2",
                    "-TLS 1.3              -- v1.3",
                    "-TLS SSLv3            -- v3.0 of Secure Sockets Layer",
                    "-TLS ALL or -TLS ANY  -- Allows Windows to choose the best method",
                    "default               -- ANY is the default parameter"}}},
        {{"-IGNORETLSERRORS", "-ITE"}, K::Flag, SetFlag<&R::ignoreTlsErrors>, nullptr,
         {260, {}, {"Accept the server certificate even when it", "cannot be verified"}}},
        {{"-EMOJI", "-EMOTE", "-SMILEY"}, K::Flag, SetFlag<&R::emoji>, nullptr,
         {100, {}, {"Replace text emoticons like :-) in the subject and",
                    "message text by emoji"}}},
        {{"-ID", "-MSGID", "-MESSAGEID"}, K::Value, StoreText<&R::messageId>, nullptr,
         {300, {"-MESSAGEID", "-MSGID", "-ID"},
          {"Use this Message-ID instead of a generated one"}}},
        {{"-NOTIFY"}, K::Value, StoreNotify, CheckNotify,
         {411, {}, {"Ask for delivery status notifications: NEVER, or a list of",
                    "SUCCESS, FAILURE and DELAY separated by ','",
                    "(when the server offers DSN)"}}},
        {{"-RET"}, K::Value, StoreRet, CheckRet,
         {412, {}, {"Return the whole message (FULL) or only its headers (HDRS)",
                    "in a failure notification"}}},
        {{"-ENVID"}, K::Value, StoreText<&R::dsnEnvid>, CheckEnvid,
         {413, {}, {"Envelope id that delivery status notifications quote",
                    "(printable US-ASCII, at most 100 characters)"}}},
        {{"-ACCOUNT"}, K::Value, ApplyAccount, nullptr,
         {192, {}, {"Apply the settings of this [account] section of the",
                    "default settings files or a -CONFIG file read before"}}},
        // Acted on before the walk (LoadDefaultSettings); the row keeps it a known word.
        {{"-NODEFAULTS"}, K::Flag, SetFlag<&R::noDefaults>, nullptr,
         {194, {}, {"Do not read the default settings files"}}},
        {{"-UF", "-USEFILE"}, K::Marker, nullptr, nullptr,
         {180, {"-USEFILE", "-UF"}, {"Take parameter from a text file",
                                     "for example -TO -USEFILE c:\\files\\recipients.txt",
                                     "            -BODY -UF c:\\files\\body.txt",
                                     "this parameter can be used with any other parameter"}}},
    };
}

std::vector<const OptionRow*> rowOfName;

}  // namespace

std::vector<std::string> optionNames;
int optionCount = 0;

const std::vector<OptionRow>& OptionRows() {
    static const std::vector<OptionRow> rows = BuildRows();
    return rows;
}

void InitOptionNames() {
    optionNames.clear();
    rowOfName.clear();
    for (const OptionRow& row : OptionRows()) {
        for (const char* name : row.names) {
            optionNames.emplace_back(name);
            rowOfName.push_back(&row);
        }
    }
    optionCount = static_cast<int>(optionNames.size());
}

int FindOption(const std::string& word) {
    for (int i = 0; i < optionCount; ++i)
        if (EqualsNoCase(word, optionNames[static_cast<size_t>(i)])) return i;
    return -1;
}

const OptionRow& OptionRowAt(int index) { return *rowOfName.at(static_cast<size_t>(index)); }

bool IsFileMarkerIndex(int index) {
    return index >= 0 && OptionRowAt(index).kind == OptionKind::Marker;
}

bool IsFileMarker(const std::string& word) {
    for (const OptionRow& row : OptionRows()) {
        if (row.kind != OptionKind::Marker) continue;
        for (const char* name : row.names)
            if (EqualsNoCase(word, name)) return true;
    }
    return false;
}
