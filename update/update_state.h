// The update check's state between runs: the machine-wide switch and the per-user date
// of the last automatic check.
#pragma once

#include <string>

// The machine-wide automatic-update switch. POSIX: the file update-auto in the system
// configuration directory, enabled when it starts with a byte other than '0'. Windows:
// the registry value "Auto", enabled when it can be read and its first byte is not
// zero, as for a non-empty string.
bool ReadAutoUpdateSetting();

// Decides whether the automatic check is due today and, when it is, records today first.
bool ClaimTodaysCheck();

namespace update_detail {

// The POSIX side's daily stamp (Windows keeps it in the registry).
// $XDG_STATE_HOME/tarvelsend/last-update-check, or ~/.local/state/... by default.
std::string StampPath();
// Decides whether the automatic check is due today and, when it is, records today's
// stamp first. A stamp directory that cannot be made or a stamp that cannot be read
// means "not due".
bool ClaimDailyCheck(const std::string& stampPath, long today);

}  // namespace update_detail
