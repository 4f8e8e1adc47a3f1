// Header generation: the header lines that come from the settings, the subject line and
// the Date value. The header block itself is CMailMessage::HeaderText.
#pragma once

#include <ctime>
#include <string>
#include <vector>

class CMailMessage;

// Adds the lines that come from the settings (Message-ID, confirmation, comments,
// organization, precedence, priority, custom lines) to the message's extra lines.
void AddStandardHeaderLines(CMailMessage& message);

// Whether an extra (-HEADER) line takes the place of the line the program would write
// itself under that name: "From", or "Date" with a value long enough to be a date. Names
// ignore case.
bool ReplacesGeneratedLine(const std::vector<std::string>& lines, const std::string& name);

// The subject line without line end: "Subject: " and the folded subject, or the
// subject converted into the charset (mime/text_charset.h) as encoded words.
std::string SubjectLine(const std::string& subject, const std::string& charset);

// The subject, or the display name (as held, perhaps in quotes), goes out as encoded
// words rather than as it is: it has bytes outside printable US-ASCII, looks like an
// encoded word, or is too long for a header line.
bool SubjectNeedsEncoding(const std::string& subject);
bool NameNeedsEncoding(const std::string& name);

// The date text of a Date line for a broken-down local time and its offset east of UTC.
std::string FormatDateValue(const struct tm& t, long gmtOffsetSeconds);
// "Date: " and the current local date, without line end.
std::string CurrentDateLine();
// A new "Message-ID: <...>" line, without line end, whose domain is the one of the
// address (a fixed one when it has none); "" when no unique id can be made.
std::string NewMessageIdLine(const std::string& address);
