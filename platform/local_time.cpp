#include "platform/local_time.h"

const char* DayAbbrev(const struct tm& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return kDays[t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0];
}

const char* MonthAbbrev(const struct tm& t) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return kMonths[t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0];
}
