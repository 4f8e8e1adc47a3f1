// Console output: coloured lines on standard output, honouring the quiet rule.
#pragma once

#include <string>

// Colour setters; they only emit escape sequences when standard output is a terminal.
void SetColorNormal();
void SetColorHeading();
void SetColorWarning();
void SetColorError();
void SetColorHighlight();
void SetColorProgress();

// Error colour, CRs removed, text and line end unless quiet, back to normal.
void PrintError(const std::string& text);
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

// The middle-dot bullet in the console's character set.
const std::string& Bullet();
// " · " separator used by reports.
std::string Separator();

// Tests and -HIDE re-evaluate whether colours are wanted.
void ResetConsoleDetection();
