#include "smtp/send_driver.h"

#include "app/console.h"
#include "app/settings.h"

int SendRun() {
    gSettings.ErrorLevel = 16;
    PrintError("Error: sending is not available in this build");
    return gSettings.ErrorLevel;
}
