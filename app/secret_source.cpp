#include "app/secret_source.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "cmdline/param_file.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "net/auth/secret_wipe.h"
#include "net/deadline.h"
#include "platform/child_process.h"
#include "platform/errors.h"

namespace {

// A password or token is a line; more output than this is not read into memory.
constexpr size_t kMaxCommandOutput = 64 * 1024;
// Enough of the command's complaint to say why it failed.
constexpr size_t kMaxCommandErrors = 4 * 1024;
constexpr size_t kMaxShownComplaint = 200;
// After a kill, the program's end is not awaited longer than this.
constexpr int kReapAfterKillMs = 2000;

bool RefuseCommand(const std::string& why, const std::string& complaint = std::string()) {
    gSettings.ErrorLevel = kExitPasswordCommandFailed;
    std::string line = "Error: -PASSCMD " + Shown(PasswordCommandProgram()) + " " + why;
    if (!complaint.empty()) line += ": " + Shown(CutUtf8(complaint, kMaxShownComplaint));
    PrintError(line);
    return false;
}

// The first line of what the program wrote on standard error, to say why it failed.
std::string FirstLine(const char* bytes, size_t length) {
    std::string text(bytes, length);
    const size_t end = text.find_first_of("\r\n");
    return Trim(end == std::string::npos ? text : text.substr(0, end));
}

bool FromEnvironment(const std::string& name) {
    RunSettings& s = gSettings;
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) {
        s.ErrorLevel = kExitPasswordEnvUnset;
        PrintError("Error: -PASSENV " + Shown(name) + ": the environment variable is unset or empty");
        return false;
    }
    Wipe(s.password);
    s.password = value;
    // As -PASS: a line end would end the credential's line early.
    std::string& p = s.password;
    p.erase(p.find_last_not_of("\r\n") + 1);
    if (p.find_first_of("\r\n") != std::string::npos) p = RemoveChars(p, "\r\n");
    return true;
}

bool FromCommand(const std::string& command) {
    RunSettings& s = gSettings;
    const std::vector<std::string> words = SplitCommandWords(command);
    if (words.empty() || words[0].empty()) return RefuseCommand("names no program");
    CChildProcess child;
    if (!child.Start(words))
        return RefuseCommand("could not be started", SystemErrorText(GetLastErrorNum()));

    std::string output(kMaxCommandOutput, '\0');
    CWipeOnExit<std::string> wipeOutput(output);
    std::string errors(kMaxCommandErrors, '\0');
    CWipeOnExit<std::string> wipeErrors(errors);
    size_t have = 0;
    size_t errorsHave = 0;
    const CDeadline deadline(s.timeoutMs);
    const std::string seconds = StrFormat("%d s", s.timeoutMs / 1000);
    auto timedOut = [&] {
        child.Kill();
        ChildExit ignored;
        child.Wait(kReapAfterKillMs, ignored);
        return RefuseCommand("did not finish within " + seconds + " (-TIMEOUT); it was ended");
    };
    for (;;) {
        const int left = deadline.RemainingMs();
        if (left == 0) return timedOut();
        const ChildRead read = child.ReadSome(output.data() + have, output.size() - have,
                                              errors.data() + errorsHave, errors.size() - errorsHave,
                                              left);
        have += read.outputGot;
        errorsHave += read.errorsGot;
        if (read.failed)
            return RefuseCommand("could not be read", SystemErrorText(GetLastErrorNum()));
        if (read.ended) break;
    }
    ChildExit exit;
    if (!child.Wait(deadline.RemainingMs(), exit)) return timedOut();
    const std::string complaint = FirstLine(errors.data(), errorsHave);
    if (exit.signaled) return RefuseCommand(StrFormat("was ended by signal %d", exit.code), complaint);
    if (exit.code != 0) return RefuseCommand(StrFormat("failed with exit status %d", exit.code), complaint);

    size_t end = 0;
    while (end < have && output[end] != '\n') ++end;
    if (end == output.size()) return RefuseCommand("printed a first line longer than 64 KiB");
    if (end > 0 && output[end - 1] == '\r') --end;
    if (end == 0) return RefuseCommand("printed no password on its first line", complaint);
    Wipe(s.password);
    s.password.reserve(end);  // one allocation: no copy of the secret is left behind
    s.password.assign(output.data(), end);
    return true;
}

}  // namespace

std::string PasswordCommandProgram() {
    const std::vector<std::string> words = SplitCommandWords(gSettings.passwordCommand);
    return words.empty() ? std::string() : words[0];
}

bool FetchPassword() {
    const RunSettings& s = gSettings;
    if (!s.passwordEnv.empty()) return FromEnvironment(s.passwordEnv);
    if (!s.passwordCommand.empty()) return FromCommand(s.passwordCommand);
    return true;
}
