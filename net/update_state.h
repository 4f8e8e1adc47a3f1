// The update check's state between runs: the machine-wide switch (declared with the
// check, ReadAutoUpdateSetting) and the per-user date of the last automatic check.
#pragma once

// Decides whether the automatic check is due today and, when it is, records today first.
bool ClaimTodaysCheck();
