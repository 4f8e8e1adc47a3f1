// Checks of header texts that come from outside: extra header lines and the charset
// label.
#pragma once

#include <string>

enum class HeaderLineCheck { Ok, ControlByte, TooLong };

// Folds a header line longer than 998 octets at white space so that every line fits;
// refuses a line that holds a control byte other than TAB (it could start a header
// line of its own) or that has no white space where it must be folded.
HeaderLineCheck FoldHeaderLine(const std::string& line, std::string& folded);

// A MIME token (RFC 2045) that is also safe inside encoded words and RFC 2231 values.
bool IsCharsetName(const std::string& charset);
