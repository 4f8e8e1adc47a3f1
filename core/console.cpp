#include "core/console.h"

#include "base/text_util.h"
#include "core/settings.h"
#include "platform/console_color.h"
#include "platform/system.h"

namespace {

int gColorMode = -1;  // -1 unknown, 0 plain, 1 ANSI
bool gToStandardError = false;
std::vector<RecordedWarning> gWarnings;
std::string gLastError;

bool UseColor() {
    if (gColorMode < 0) gColorMode = !gToStandardError && StdoutWantsColor() ? 1 : 0;
    return gColorMode == 1;
}

// In quiet mode the terminal gets nothing at all, not even colour changes.
void Emit(int attribute) {
    if (gSettings.quiet || !UseColor()) return;
    SetConsoleColor(attribute);
}

std::string WithoutCr(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// Every byte written passes here, so nothing that reaches a line, ours or not, can put a
// control sequence on the terminal; colours go their own way (SetConsoleColor).
void Put(const std::string& text) {
    const std::string shown = ShowControls(text, LineEnds::Lf, LocaleIsUtf8());
    if (gToStandardError)
        WriteStandardError(shown);
    else
        WriteStandardOutput(shown);
}

}  // namespace

void SetColorNormal() { Emit(kColorNormal); }
void SetColorHeading() { Emit(kColorHeading); }
void SetColorWarning() { Emit(kColorWarning); }
void SetColorError() { Emit(kColorError); }
void SetColorHighlight() { Emit(kColorHighlight); }
void SetColorProgress() { Emit(kColorProgress); }

const std::string& LastErrorLine() { return gLastError; }

void PrintError(const std::string& text) {
    gLastError = TrimRight(WithoutCr(text));
    SetColorError();
    if (!gSettings.quiet) Put(WithoutCr(text) + "\n");
    SetColorNormal();
}

void PrintNotice(const std::string& text) {
    if (!gSettings.quiet) Put(WithoutCr(text) + "\n");
}

void PrintWarning(const std::string& text) {
    if (gSettings.quiet) return;
    SetColorWarning();
    Put(text + "\n");
    SetColorNormal();
}

void WriteText(const std::string& text) {
    if (!gSettings.quiet) Put(text);
}

void WriteLine(const std::string& text) {
    if (!gSettings.quiet) Put(text + "\n");
}

void WriteAlways(const std::string& text) { Put(text); }

std::string Shown(const std::string& outside) {
    return ShowControls(outside, LineEnds::None, LocaleIsUtf8());
}

std::string ShownReply(const std::string& reply) {
    return ShowControls(reply, LineEnds::CrLf, LocaleIsUtf8());
}

const std::string& Bullet() {
    static const std::string utf8 = "\xC2\xB7";
    static const std::string latin = "\xB7";
    return LocaleIsUtf8() ? utf8 : latin;
}

std::string Separator() { return " " + Bullet() + " "; }

void ResetConsoleDetection() { gColorMode = -1; }

void MoveConsoleToStandardError() {
    gToStandardError = true;
    gColorMode = 0;
}

void RecordWarning(int level, const std::string& text) {
    if (gWarnings.size() < kMaxRecordedWarnings) gWarnings.push_back({level, text});
}

void RaiseWarning(int level, const std::string& text) {
    gSettings.WarningLevel = level;
    RecordWarning(level, text);
    PrintWarning(text);
}

const std::vector<RecordedWarning>& RecordedWarnings() { return gWarnings; }

void ClearRecordedLines() {
    gWarnings.clear();
    gLastError.clear();
}
