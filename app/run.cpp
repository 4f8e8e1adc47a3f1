#include "app/run.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/debug_report.h"
#include "app/desktop.h"
#include "app/help.h"
#include "app/secret_source.h"
#include "app/sendmail_mode.h"
#include "app/standard_streams.h"
#include "base/text_util.h"
#include "cmdline/normalize.h"
#include "cmdline/option_table.h"
#include "cmdline/parser.h"
#include "cmdline/sendmail_args.h"
#include "cmdline/settings_files.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/product.h"
#include "core/settings.h"
#include "mime/attachments.h"
#include "net/tls/engine.h"
#include "platform/console_color.h"
#include "platform/file.h"
#include "platform/system.h"
#include "smtp/mail_errors.h"
#include "smtp/run_log.h"
#include "smtp/run_record.h"
#include "smtp/run_report.h"
#include "smtp/send_driver.h"
#include "smtp/sendmail_exit.h"
#include "update/update_check.h"
#include "update/update_state.h"

namespace {

void PrintGetHelp() {
    SetColorHeading();
    WriteLine("GET HELP");
    SetColorNormal();
    const std::string b = Bullet() + " ";
    WriteLine(b + "tarvelsend -?              Console help.");
    WriteLine(b + "tarvelsend -?|more         Displays help one screen at a time.");
    WriteLine(b + "tarvelsend -?>help.txt     Create a help file.");
    WriteLine(b + "tarvelsend -??             Online help.");
    WriteLine();
    SetColorHeading();
    WriteLine("MORE HELP");
    SetColorNormal();
    WriteLine(b + kUrlOnlineHelp);
    WriteLine(b + kUrlBasics);
}

bool IsVersionRequest(const char* arg) {
    if (!arg) return false;
    const std::string word = arg;
    return word == "--version" || EqualsNoCase(word, "-VERSION") || EqualsNoCase(word, "-V");
}

// Two lines for scripts and bug reports, nothing else: no banner, no empty first line.
int PrintVersion() {
    WriteStandardOutput(std::string(TARVELSEND_PROGRAM) + " " + TARVELSEND_VERSION + "\n" +
                        EngineLibraryVersion() + "\n");
    return 0;
}

bool IsHelpRequest(const std::string& arg) {
    static const char* const kHelp[] = {"/h", "/help", "help", "-h", "-help",
                                        "--help", "h", "?", "-?", "/?"};
    std::string lower = ToLowerAscii(arg);
    for (const char* h : kHelp)
        if (lower == h) return true;
    return false;
}

void SetDirectories(const char* argv0) {
    std::string arg0 = argv0 ? argv0 : "";
    std::string dir = DirectoryOf(arg0);
    gSettings.programDir = dir.empty() ? std::string(".") + kPathSeparator : dir;
    std::string cwd = CurrentDirectory();
    if (cwd.empty()) {
        gSettings.workingDir = std::string(1, kPathSeparator);
    } else {
        if (cwd.back() != kPathSeparator) cwd += kPathSeparator;
        gSettings.workingDir = cwd;
    }
}

int64_t NowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t NowMonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Whether the exit code, when it is not 0, is a warning level standing in for one.
bool gWarningsOnly = false;

// The -REPORT document of the run that ends with this exit code.
void WriteReport(int exitCode) {
    const RunSettings& s = gSettings;
    if (s.reportFile.empty()) return;
    CRunRecord& record = RunRecord();
    RunOutcome outcome = RunOutcome::Sent;
    if (exitCode != 0 && !gWarningsOnly) {
        outcome = RunOutcome::Failed;
        if (!record.failed) {
            // A failure of the input, told only by its exit code.
            const FailureKind kind = ClassifyExitCode(exitCode);
            const std::string& line = LastErrorLine();
            record.failure = RunFailure{kind.step, kind.cls, ReplyFacts{},
                                        line.empty() ? std::string(ExitCodeText(exitCode)) : line};
            record.failed = true;
        }
    } else if (record.saved) {
        outcome = RunOutcome::Saved;
    } else if (exitCode != 0) {
        outcome = RunOutcome::SentWithWarnings;
    }
    RunReport report;
    report.version = StrFormat("%d.%d", kVersionMajor, kVersionMinor);
    report.startUnixMs = record.startUnixMs;
    report.durationMs = NowMonotonicMs() - record.startMonotonicMs;
    report.exitCode = exitCode;
    report.outcome = outcome;
    report.warnings = RecordedWarnings();
    report.record = &record;
    std::string why;
    // The exit code stays the run's: a script that retries on it would send the
    // message again. A missing document tells that the outcome is unknown.
    if (!WriteReportFile(s.reportFile, RunReportJson(report), &why))
        PrintWarning("Warning: Can't write report file: " + Shown(s.reportFile) + " - " + why);
}

// The outcome line, its run-log line and its message box.
void ReportOutcome() {
    RunSettings& s = gSettings;
    const int e = s.ErrorLevel;
    const int w = s.WarningLevel;
    gWarningsOnly = w != 0 && e == 0;
    const bool logged = s.split && s.runLogWritten;
    auto outcome = [&](const char* text, int kind, int level, ResultKind box) {
        if (!s.quiet) {
            SetColorHeading();
            WriteLine(text);
            SetColorNormal();
        }
        if (!logged) WriteRunLog(kind, level, s.toList);
        if (s.resultBox) ShowResultBox(text, box);
    };
    if (w != 0 && e == 0) {
        s.ErrorLevel = w;
        outcome("e-mail(s) sent with some warnings", 2, w, ResultKind::Warning);
    } else if (e != 0 && e != w) {
        outcome("There was error(s) while sending message", 1, e, ResultKind::Error);
    } else if (e == 0) {
        outcome("e-mail(s) sent without errors", 0, 0, ResultKind::Information);
    }
}

void UpdateStep() {
    RunSettings& s = gSettings;
    if (s.forceUpdateCheck) {
        // After a failed check its warning stands alone: nothing is known about versions.
        const bool checked = RunUpdateCheck();
        if (checked && !s.quiet && !s.updateAnnounced) {
            WriteLine();
            SetColorWarning();
            WriteLine("There are no new updates available.");
            WriteLine("You are running the latest version.");
            SetColorNormal();
        }
    } else if (!s.suppressUpdateCheck && s.autoUpdateCheck) {
        RunUpdateCheck();
    }
}

int Finish() {
    CloseAttachments();
    RemoveSpooledMessage();
    WriteReport(gSettings.ErrorLevel);
    return gSettings.ErrorLevel;
}

// The -REPORT file the command line itself names, so that a run the parser stops
// before it reaches the option still leaves its document; a report on standard output
// has it to itself from the first byte on.
std::string ReportOnCommandLine(int argc, char** argv) {
    std::string path;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!argv[i] || !argv[i + 1] || !EqualsNoCase(argv[i], "-REPORT")) continue;
        const std::string value = argv[i + 1];
        if (value == "-" || (!value.empty() && value[0] != '-')) path = TrimQuotes(RemoveLineBreaks(value));
    }
    if (path == "-") MoveConsoleToStandardError();
    return path;
}

// A message saved to standard output has it to itself from the first byte on, as a
// report there does.
void SaveToStandardOutputOnCommandLine(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (!argv[i] || !argv[i + 1] || !EqualsNoCase(argv[i], "-SAVEEML")) continue;
        if (TrimQuotes(RemoveLineBreaks(argv[i + 1])) == "-") MoveConsoleToStandardError();
    }
}

// What follows from the settings once all of them are read.
void SettleSettings() {
    RunSettings& s = gSettings;
    if (!s.password.empty() || !s.passwordEnv.empty() || !s.passwordCommand.empty())
        KeepMemoryPrivate();
    if (s.tlsVersionGiven && !s.ssl) s.startTls = 1;
    NormalizeNames();
}

void SendAndReport() {
    RunSettings& s = gSettings;
    SendRun();
    if (s.debug || s.debugTrace) WriteLine();
    if (s.split) {
        if (s.splitWarningLevel != 0) s.WarningLevel = s.splitWarningLevel;
        if (s.splitErrorLevel != 0) s.ErrorLevel = s.splitErrorLevel;
    }
    ReportOutcome();
}

// The run under the name sendmail: its own command line, the message on standard input,
// the server and the account from the default settings files. Nothing is written unless
// the run fails (or -v asks for the progress), and then on standard error; the exit code
// is sysexits.h's.
int RunAsSendmail(int argc, char** argv) {
    RunSettings& s = gSettings;
    MoveConsoleToStandardError();
    InitLocale();
    ResetRunFields();
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
    const SendmailArgs args = ReadSendmailArgs(words);
    if (!args.error.empty()) {
        WriteAlways("tarvelsend: " + args.error + "\n");
        return kExUsage;
    }
    auto end = [&]() {
        const int level = Finish();
        const bool failed = level != 0 && !gWarningsOnly;
        if (failed && s.quiet) PrintSendmailFailure();
        const CRunRecord& record = RunRecord();
        std::optional<FailureKind> recorded;
        if (record.failed) recorded = FailureKind{record.failure.step, record.failure.cls};
        return SendmailExitCode(failed ? level : 0, recorded);
    };
    s.quiet = args.verbose ? 0 : 1;
    SetDirectories(argv[0]);
    if (!StartSocketLibrary()) {
        s.ErrorLevel = kExitNoSockets;
        PrintError("Failed to initialize the Windows Sockets");
        return end();
    }
    InitOptionNames();
    SetDefaults();
    if (!LoadDefaultSettings(1, argv)) return end();
    s.quiet = args.verbose ? 0 : 1;  // whatever the settings files say
    if (!ApplySendmailArgs(args)) return end();
    SettleSettings();
    if (!SpoolSendmailMessage(args)) return end();
    if (!FetchPassword()) return end();
    if (s.debug) PrintDebugReport();
    SendAndReport();
    return end();
}

}  // namespace

int RunMain(int argc, char** argv) {
    const bool sendmail = argc > 0 && argv[0] && IsSendmailName(argv[0]);
    if (!sendmail && argc > 1 && IsVersionRequest(argv[1])) return PrintVersion();
    ResetRunRecord();
    RunRecord().startUnixMs = NowUnixMs();
    RunRecord().startMonotonicMs = NowMonotonicMs();
    ClearRecordedLines();
    gWarningsOnly = false;
    if (sendmail) return RunAsSendmail(argc, argv);
    const std::string reportPath = ReportOnCommandLine(argc, argv);
    SaveToStandardOutputOnCommandLine(argc, argv);
    WriteAlways("\n");
    InitLocale();

    ResetRunFields();
    gSettings.autoUpdateCheck = ReadAutoUpdateSetting() ? 1 : 0;

    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (EqualsNoCase(a, "-QUIET") || EqualsNoCase(a, "-Q")) {
            gSettings.quiet = 1;
            break;
        }
    }

    if (!gSettings.quiet) {
        SetColorHeading();
        WriteLine(BannerLine1());
        SetColorNormal();
        WriteLine(BannerLine2());
        WriteLine();
    }

    if (argc <= 1) {
        if (gSettings.quiet) return 0;
        PrintGetHelp();
        return 0;
    }

    if (IsHelpRequest(argv[1] ? argv[1] : "")) {
        ShowHelp();
        return Finish();
    }

    SetDirectories(argv[0]);

    // The socket library needs no start-up here; the step stays so that a platform
    // that does need one has its place and its exit code.
    if (!StartSocketLibrary()) {
        PrintNotice("Failed to initialize the Windows Sockets");
        gSettings.ErrorLevel = kExitNoSockets;
        return 7;
    }

    InitOptionNames();
    SetDefaults();
    gSettings.reportFile = reportPath;

    // The default settings files come first, so that the command line wins.
    if (!LoadDefaultSettings(argc, argv)) return Finish();
    if (ParseArguments(argc, argv) != 0) return Finish();

    RunSettings& s = gSettings;
    SettleSettings();

    const bool updateOnly = s.forceUpdateCheck && s.toList.empty() && s.ccList.empty() &&
                            s.bccList.empty() && s.fromAddress.empty();
    // Only a run that connects asks for the password, and before the report shows its mask.
    const bool connects = !updateOnly && !s.openHomePage && !s.openOnlineHelp && s.saveEmlFile.empty();
    if (connects && s.openEmlFile == "-" && !SpoolStandardInputMessage()) return Finish();
    if (connects && !FetchPassword()) return Finish();

    if (s.debug) PrintDebugReport();

    if (!updateOnly) {
        if (s.openHomePage) {
            OpenWebPage(kUrlHome);
            return Finish();
        }
        if (s.openOnlineHelp) {
            // A short settle before the browser takes focus; a send has no use for it.
            SleepMs(100);
            OpenWebPage(kUrlOnlineHelp);
            return Finish();
        }
        if (s.waitBeforeMs > 0) SleepMs(s.waitBeforeMs);

        SendAndReport();
        if (s.waitAfterMs > 0) SleepMs(s.waitAfterMs);
    }

    UpdateStep();
    return Finish();
}
