// The update check at the end of a run: the three requests to the update service and
// what their answers mean. The state between runs is in update_state.h.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// Asks the update service for a newer version and prints its notice. False when the
// check failed, also over an answer that could not be read (its warning has then been
// given); true otherwise, also when it was not due.
bool RunUpdateCheck();

// The pieces below are the check's building blocks, kept visible for the unit tests.
namespace update_detail {

// The environment variable's value; empty when it is not set.
std::string EnvOrEmpty(const char* name);
// True for 1 to maxLen decimal digits and nothing else.
bool AllDigits(const std::string& s, size_t maxLen);

// Directory of the machine-wide switch: $TARVELSEND_SYSCONFDIR, else the built-in one.
std::string SysconfDir();
// Whether the contents of the POSIX switch file enable the automatic check.
bool SwitchEnabled(const std::string& contents);

// year * 65536 + month * 256 + day of a local date.
long StampFor(const struct tm& date);

// Base address of the service: $TARVELSEND_UPDATE_URL when set and non-empty, else the
// built-in one; trailing slashes removed so that resources join with one "/".
std::string BaseAddress();
std::string ResourceAddress(const std::string& base, const std::string& name);

// The "last" answer: within its first 20 characters "last [MAJOR.MINOR]".
bool ParseLastAnswer(const std::string& answer, int& major, int& minor);
// "NAME [VALUE]" with the closing bracket within the first 200 characters.
bool ParseBracketAnswer(const std::string& answer, const std::string& name,
                        std::string& value);
bool IsNewerThanRunning(int major, int minor);
// Drops control characters (as CharAt in base/text_util.h tells them) so that the
// service cannot drive the terminal.
std::string WithoutControlChars(const std::string& text, bool utf8);

// The resources asked in turn: "last", then for a newer version "path" and "text".
inline constexpr const char* kUpdateResources[] = {"last", "path", "text"};
// What the answers read so far (in the order of kUpdateResources) mean. An answer that
// cannot be read is a failed check, never a sign that the running version is the latest.
enum class UpdateVerdict { ReadNext, Latest, Announce, Failed };
struct UpdateDecision {
    UpdateVerdict verdict;
    std::string notice;  // for Announce: the service's text, without control characters
};
UpdateDecision JudgeUpdateAnswers(const std::vector<std::string>& answers, bool utf8);

// Time allowed for the whole check, all requests together, from the time-out setting.
long CheckBudgetMs(int timeoutMs);
// Time left for the next request once elapsedMs of the budget are spent; 0 when none.
long RequestTimeoutMs(long budgetMs, long elapsedMs);

}  // namespace update_detail
