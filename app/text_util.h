// Small byte-string helpers shared by every subsystem.
#pragma once

#include <cstdarg>
#include <string>

std::string ToLowerAscii(std::string s);
std::string ToUpperAscii(std::string s);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& s, const std::string& prefix);
bool IsSpaceByte(char c);  // space, TAB, CR, LF, VT, FF
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
// Every occurrence, left to right, continuing after each replacement.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to);
// Deletes every byte that appears in chars.
std::string RemoveChars(const std::string& s, const std::string& chars);
// At most maxBytes bytes of s, ending before a UTF-8 sequence that would be cut in two.
std::string CutUtf8(const std::string& s, size_t maxBytes);
// Leading decimal number: white space skipped, optional sign, digits; 0 without digits.
// Saturates at the 32-bit bounds.
int LeadingNumber(const std::string& s);
// printf into a std::string.
std::string StrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
