#include "platform/local_time.h"

struct tm LocalNow() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return t;
}

long UtcOffsetSeconds(const struct tm& local) { return local.tm_gmtoff; }
