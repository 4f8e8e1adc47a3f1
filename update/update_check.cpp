#include "update/update_check.h"

#include <cstdlib>

#include "base/text_util.h"
#include "core/console.h"
#include "core/product.h"
#include "core/scrambled.h"
#include "core/settings.h"
#include "platform/local_time.h"
#include "platform/system.h"
#include "update/update_session.h"
#include "update/update_state.h"

#ifndef TARVELSEND_DEFAULT_UPDATE_URL
#define TARVELSEND_DEFAULT_UPDATE_URL "https://update.tarvel.example/kestrum/v9"
#endif
#ifndef TARVELSEND_DEFAULT_SYSCONFDIR
#define TARVELSEND_DEFAULT_SYSCONFDIR "/etc/tarvelsend"
#endif

namespace update_detail {

namespace {

// The built-in service address, like the product texts, is not left readable in the binary.
constexpr Scrambled kDefaultUpdateUrl(TARVELSEND_DEFAULT_UPDATE_URL);

}  // namespace

std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool AllDigits(const std::string& s, size_t maxLen) {
    if (s.empty() || s.size() > maxLen) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}


std::string SysconfDir() {
    std::string dir = EnvOrEmpty("TARVELSEND_SYSCONFDIR");
    return dir.empty() ? std::string(TARVELSEND_DEFAULT_SYSCONFDIR) : dir;
}

bool SwitchEnabled(const std::string& contents) {
    // A leading NUL, an empty string as Windows stores it, is off as well.
    return !contents.empty() && contents[0] != '0' && contents[0] != '\0';
}

long StampFor(const struct tm& date) {
    return (date.tm_year + 1900L) * 65536L + (date.tm_mon + 1L) * 256L + date.tm_mday;
}

std::string BaseAddress() {
    std::string base = EnvOrEmpty("TARVELSEND_UPDATE_URL");
    if (base.empty()) base = kDefaultUpdateUrl.Text();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string ResourceAddress(const std::string& base, const std::string& name) {
    return base + "/" + name;
}

bool ParseLastAnswer(const std::string& answer, int& major, int& minor) {
    const std::string head = answer.substr(0, 20);
    const std::string prefix = "last [";
    if (head.compare(0, prefix.size(), prefix) != 0) return false;
    const size_t dot = head.find('.', prefix.size());
    if (dot == std::string::npos) return false;
    const size_t close = head.find(']', dot + 1);
    if (close == std::string::npos) return false;
    const std::string maj = head.substr(prefix.size(), dot - prefix.size());
    const std::string min = head.substr(dot + 1, close - dot - 1);
    if (!AllDigits(maj, 9) || !AllDigits(min, 9)) return false;
    major = std::atoi(maj.c_str());
    minor = std::atoi(min.c_str());
    return true;
}

bool ParseBracketAnswer(const std::string& answer, const std::string& name,
                        std::string& value) {
    const std::string head = answer.substr(0, 200);
    const std::string prefix = name + " [";
    if (head.compare(0, prefix.size(), prefix) != 0) return false;
    const size_t close = head.find(']', prefix.size());
    if (close == std::string::npos) return false;
    value = head.substr(prefix.size(), close - prefix.size());
    return true;
}

bool IsNewerThanRunning(int major, int minor) {
    return major > kVersionMajor || (major == kVersionMajor && minor > kVersionMinor);
}

std::string WithoutControlChars(const std::string& text, bool utf8) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const TextChar ch = CharAt(text, i, utf8);
        if (!ch.control) out.append(text, i, ch.length);
        i += ch.length;
    }
    return out;
}

UpdateDecision JudgeUpdateAnswers(const std::vector<std::string>& answers, bool utf8) {
    const UpdateDecision readNext{UpdateVerdict::ReadNext, {}};
    const UpdateDecision failed{UpdateVerdict::Failed, {}};
    if (answers.empty()) return readNext;
    int major = 0;
    int minor = 0;
    if (!ParseLastAnswer(answers[0], major, minor)) return failed;
    if (!IsNewerThanRunning(major, minor)) return {UpdateVerdict::Latest, {}};
    if (answers.size() < 2) return readNext;
    std::string path;
    if (!ParseBracketAnswer(answers[1], "path", path) || Trim(path).empty()) return failed;
    if (answers.size() < 3) return readNext;
    std::string text;
    if (!ParseBracketAnswer(answers[2], "text", text)) return failed;
    std::string notice = WithoutControlChars(text, utf8);
    // A newer version with nothing to say about it tells the user nothing either.
    if (Trim(notice).empty()) return failed;
    return {UpdateVerdict::Announce, std::move(notice)};
}

long CheckBudgetMs(int timeoutMs) { return timeoutMs > 0 ? timeoutMs : 60000; }

long RequestTimeoutMs(long budgetMs, long elapsedMs) {
    if (elapsedMs < 0) elapsedMs = 0;
    return elapsedMs >= budgetMs ? 0 : budgetMs - elapsedMs;
}

}  // namespace update_detail

namespace {

using namespace update_detail;

void WarnFailed() { PrintWarning("Warning: Failed to check for updates"); }

}  // namespace

bool RunUpdateCheck() {
    RunSettings& s = gSettings;
    if (!s.forceUpdateCheck && !ClaimTodaysCheck()) return true;

    const std::string base = BaseAddress();
    CUpdateSession session;
    if (!session.Open(base)) {
        WarnFailed();
        return false;
    }

    std::vector<std::string> answers;
    for (;;) {
        UpdateDecision decision = JudgeUpdateAnswers(answers, LocaleIsUtf8());
        switch (decision.verdict) {
            case UpdateVerdict::ReadNext: {
                std::string answer;
                if (!session.Read(ResourceAddress(base, kUpdateResources[answers.size()]), answer)) {
                    WarnFailed();
                    return false;
                }
                answers.push_back(std::move(answer));
                continue;
            }
            case UpdateVerdict::Failed:
                WarnFailed();
                return false;
            case UpdateVerdict::Latest:
                return true;
            case UpdateVerdict::Announce:
                if (s.quiet) return true;
                WriteLine();
                PrintWarning(decision.notice);
                s.updateAnnounced = 1;
                return true;
        }
    }
}
