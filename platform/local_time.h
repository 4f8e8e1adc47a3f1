#pragma once

#include <ctime>

// Local time of now.
struct tm LocalNow();
// The zone of a local time from LocalNow: seconds east of UTC.
long UtcOffsetSeconds(const struct tm& local);

// English three-letter names of a broken-down time's weekday and month, whatever the
// locale says; out-of-range fields give the first name.
const char* DayAbbrev(const struct tm& t);
const char* MonthAbbrev(const struct tm& t);
