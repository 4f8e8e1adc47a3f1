#include "app/help.h"

void ShowHelp() {}
