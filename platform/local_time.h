#pragma once

#include <ctime>

// Local time of now, with tm_gmtoff giving the zone (seconds east of UTC).
struct tm LocalNow();

// English three-letter names of a broken-down time's weekday and month, whatever the
// locale says; out-of-range fields give the first name.
const char* DayAbbrev(const struct tm& t);
const char* MonthAbbrev(const struct tm& t);
