#include "update/update_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/text_util.h"
#include "platform/local_time.h"
#include "platform/system.h"
#include "update/update_check.h"

namespace update_detail {

std::string StampPath() {
    std::string base = EnvOrEmpty("XDG_STATE_HOME");
    // Relative values are invalid by the XDG rules and fall back to the default.
    if (base.empty() || base[0] != '/') {
        std::string home = HomeDirectory();
        if (home.empty()) return std::string();
        base = home + "/.local/state";
    }
    return base + "/tarvelsend/last-update-check";
}

bool ClaimDailyCheck(const std::string& stampPath, long today) {
    if (stampPath.empty()) return false;
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(stampPath).parent_path();
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) return false;

    int fd = open(stampPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        if (n < 0) return false;
        std::string text = Trim(std::string(buf, static_cast<size_t>(n)));
        if (AllDigits(text, 12) && std::strtol(text.c_str(), nullptr, 10) == today) return false;
    } else if (errno != ENOENT) {
        return false;
    }

    // Written before the service is asked, so a failing service is not asked again
    // today; a rename keeps a concurrent run from reading half a stamp.
    const std::string tmp = stampPath + StrFormat(".%ld", static_cast<long>(getpid()));
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << today << "\n";
        if (!out.flush()) {
            std::remove(tmp.c_str());
            return true;
        }
    }
    if (std::rename(tmp.c_str(), stampPath.c_str()) != 0) std::remove(tmp.c_str());
    return true;
}

}  // namespace update_detail

using namespace update_detail;

bool ReadAutoUpdateSetting() {
    std::ifstream in(SysconfDir() + "/update-auto", std::ios::binary);
    if (!in) return false;
    char buf[599];
    in.read(buf, sizeof buf);
    return SwitchEnabled(std::string(buf, static_cast<size_t>(in.gcount())));
}

bool ClaimTodaysCheck() { return ClaimDailyCheck(StampPath(), StampFor(LocalNow())); }
