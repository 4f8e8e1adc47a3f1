// Console output: coloured lines on standard output, honouring the quiet rule. Whatever
// is written shows its control characters in a visible form (see ShowControls in
// base/text_util.h); only LF, CR LF and TAB keep their meaning.
#pragma once

#include <string>
#include <vector>

// Colour setters; they only emit escape sequences when standard output is a terminal.
void SetColorNormal();
void SetColorHeading();
void SetColorWarning();
void SetColorError();
void SetColorHighlight();
void SetColorProgress();

// Error colour, CRs removed, text and line end unless quiet, back to normal.
void PrintError(const std::string& text);
// The last text PrintError was given, quiet or not, without its line ends: the words of a
// failure of the input for the -REPORT document. Like every console line it never holds
// a secret.
const std::string& LastErrorLine();
// CRs removed, text and line end unless quiet; no colour change.
void PrintNotice(const std::string& text);
// Warning colour, text and line end unless quiet, back to normal.
void PrintWarning(const std::string& text);

// Raw text unless quiet (no line end added), flushed.
void WriteText(const std::string& text);
// Text and a line end unless quiet, flushed.
void WriteLine(const std::string& text = std::string());
// Text and a line end even in quiet mode (the first empty line, the -DEBUGX trace).
void WriteAlways(const std::string& text);

// Text from outside (a file name, a value read from a file, a server's reply) ready to be
// part of a line: every control character but TAB shown, line ends included, so that it
// cannot start lines of its own either.
std::string Shown(const std::string& outside);
// A server's reply the same way, but its CR LF line ends become line ends.
std::string ShownReply(const std::string& reply);

// The middle-dot bullet in the console's character set.
const std::string& Bullet();
// " · " separator used by reports.
std::string Separator();

// From now on the console's text goes to standard error, without colours, so that
// standard output carries only a document of its own (-REPORT -).
void MoveConsoleToStandardError();

// The warnings of the run as they were raised: the warning level and its text. At most
// kMaxRecordedWarnings are kept; the -REPORT document lists them.
struct RecordedWarning {
    int level;
    std::string text;
};
constexpr size_t kMaxRecordedWarnings = 100;
void RecordWarning(int level, const std::string& text);
// A warning of the run: its level becomes the warning level, and the text is recorded
// and printed as PrintWarning does.
void RaiseWarning(int level, const std::string& text);
const std::vector<RecordedWarning>& RecordedWarnings();
// Forgets the recorded warnings and the last error line: a new run starts.
void ClearRecordedLines();

// Tests and -HIDE re-evaluate whether colours are wanted.
void ResetConsoleDetection();
