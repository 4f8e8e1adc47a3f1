// Where the default settings files live. The system's file can be pointed elsewhere
// through TARVELSEND_SYSTEM_CONFIG, so that a test harness never reads the host's own.
#pragma once

#include <string>

// POSIX: /etc/tarvelsend.conf; Windows: %PROGRAMDATA%\tarvelsend\tarvelsend.conf.
// "" when the system names no such place.
std::string SystemSettingsPath();
// POSIX: $XDG_CONFIG_HOME/tarvelsend/config, or ~/.config/tarvelsend/config;
// Windows: %APPDATA%\tarvelsend\config. "" when there is no home to put it in.
std::string UserSettingsPath();
// The permission bits of an existing file (as stat reports them, 07777). False where the
// system keeps no such bits (Windows) or the file cannot be looked at.
bool FileModeBits(const std::string& path, unsigned& mode);
