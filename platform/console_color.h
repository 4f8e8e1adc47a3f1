// The console's text colour, as console text attributes, and writing to it.
#pragma once

#include <string_view>

constexpr int kColorNormal = 0x07;
constexpr int kColorHeading = 0x0F;
constexpr int kColorWarning = 0x0E;
constexpr int kColorError = 0x0C;
constexpr int kColorHighlight = 0x0B;
constexpr int kColorProgress = 0x02;

// Switches standard output to one of the attributes above (ANSI sequences on a
// terminal, the console's text attribute on Windows); the caller has decided that
// colours are wanted.
void SetConsoleColor(int attribute);

// Writes text to standard output and flushes it. A Windows console gets the UTF-8 text as
// UTF-16, so that it shows right whatever the console's code page; a file, a pipe and a
// POSIX terminal get the bytes unchanged.
void WriteStandardOutput(std::string_view text);
// The same for standard error: where the console's text goes while standard output
// carries a document of its own (-REPORT -).
void WriteStandardError(std::string_view text);
