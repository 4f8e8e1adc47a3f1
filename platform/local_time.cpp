#include "platform/local_time.h"

struct tm LocalNow() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return t;
}
