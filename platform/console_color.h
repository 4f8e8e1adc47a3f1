// Text colour of the console, as console text attributes.
#pragma once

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
