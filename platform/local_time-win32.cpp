#include "platform/local_time.h"

struct tm LocalNow() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_s(&t, &now);
    return t;
}

long UtcOffsetSeconds(const struct tm& local) {
    // The same wall-clock fields read once as UTC and once as local time differ by the
    // zone offset, daylight saving included.
    struct tm asUtc = local;
    struct tm asLocal = local;
    const time_t utc = _mkgmtime(&asUtc);
    const time_t real = mktime(&asLocal);
    if (utc == static_cast<time_t>(-1) || real == static_cast<time_t>(-1)) return 0;
    return static_cast<long>(utc - real);
}
