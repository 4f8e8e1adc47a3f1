#include "smtp/run_log.h"

#include <string>

#include "base/text_util.h"
#include "core/console.h"
#include "core/settings.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/local_time.h"

namespace {

const char* const kOutcomeTexts[] = {
    "e-mail(s) sent without errors",
    "There was error(s) while sending message",
    "e-mail(s) sent with some warnings",
};

// TAB, CR and LF would split a line into fields or lines of its own; the backslash is
// escaped too, so that a reader can undo the escapes and tell "\t" written by us from
// the two characters in an address.
std::string LogField(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

// The fixed 24-character form, always in English whatever the locale says.
std::string FormatLogTime(const struct tm& t) {
    return StrFormat("%s %s %2d %02d:%02d:%02d %d", DayAbbrev(t), MonthAbbrev(t), t.tm_mday,
                     t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
}

std::string FormatLogLine(int kind, int level, const std::string& recipients,
                          const std::string& time) {
    const char* status = (kind >= 0 && kind <= 2) ? kOutcomeTexts[kind] : kOutcomeTexts[1];
    return time + "\tto " + LogField(recipients) + "\t" + status + "\tErrorLevel " +
           std::to_string(level) + "\n";
}

void AppendLogLine(int kind, int level, const std::string& recipients, const std::string& path,
                   const std::string& time) {
    if (path.empty()) return;
    CFile file;
    if (file.OpenAppend(path)) {
        // One write per line, so concurrent runs append whole lines.
        if (!file.Write(FormatLogLine(kind, level, recipients, time)) && !gSettings.quiet)
            PrintWarning("Warning: Can't write log file");
        file.Close();
        return;
    }
    const int error = GetLastErrorNum();
    if (!gSettings.quiet) PrintWarning("Warning: Can't open log file");
    if (gSettings.debug)
        WriteAlways("         " + Shown(path) + " - " + RemoveChars(SystemErrorText(error), "\r\n") + "\n");
}

void WriteRunLog(int kind, int level, const std::string& recipients) {
    const std::string time = FormatLogTime(LocalNow());
    const RunSettings& s = gSettings;
    AppendLogLine(kind, level, recipients, s.logFile, time);
    if (kind == 0)
        AppendLogLine(kind, level, recipients, s.logSuccessFile, time);
    else
        AppendLogLine(kind, level, recipients, s.logFailureFile, time);
    gSettings.runLogWritten = 1;
}
