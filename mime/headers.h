// Header generation: the header lines that come from the settings, the subject line and
// the Date value. The header block itself is CMailMessage::HeaderText.
#pragma once

#include <ctime>
#include <string>

class CMailMessage;

// Adds the lines that come from the settings (Message-ID, confirmation, comments,
// organization, precedence, priority, custom lines) to the message's extra lines.
void AddStandardHeaderLines(CMailMessage& message);

// The subject line without line end: "Subject: " and the folded or encoded subject.
std::string SubjectLine(const std::string& subject, const std::string& charset);

// The date text of a Date line for a broken-down local time and its offset east of UTC.
std::string FormatDateValue(const struct tm& t, long gmtOffsetSeconds);
