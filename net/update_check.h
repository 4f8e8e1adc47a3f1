#pragma once
// The machine-wide automatic-update switch.
bool ReadAutoUpdateSetting();
// Asks the update service for a newer version and prints its notice.
void RunUpdateCheck();
