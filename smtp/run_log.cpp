#include "smtp/run_log.h"

#include "app/settings.h"

void WriteRunLog(int, int, const std::string&) { gSettings.runLogWritten = 1; }
