#pragma once

#include <ctime>

// Local time of now, with tm_gmtoff giving the zone (seconds east of UTC).
struct tm LocalNow();
