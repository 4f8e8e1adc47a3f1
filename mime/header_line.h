// Checks of header texts that come from outside: extra header lines and the charset
// label.
#pragma once

#include <cstddef>
#include <string>

// The longest line SMTP and RFC 5322 allow, without its CR LF.
constexpr size_t kMaxLine = 998;

// True when no CR LF-separated line of text is longer than limit.
bool LinesWithin(const std::string& text, size_t limit = kMaxLine);
// True when the text holds a byte outside US-ASCII.
bool HasHighBytes(const std::string& text);

enum class HeaderLineCheck { Ok, ControlByte, TooLong };

// Folds a header line longer than 998 octets at white space so that every line fits;
// refuses a line that holds a control byte other than TAB (it could start a header
// line of its own) or that has no white space where it must be folded.
HeaderLineCheck FoldHeaderLine(const std::string& line, std::string& folded);

// A MIME token (RFC 2045) that is also safe inside encoded words and RFC 2231 values.
bool IsCharsetName(const std::string& charset);
