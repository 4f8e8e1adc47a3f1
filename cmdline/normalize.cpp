#include "cmdline/normalize.h"

void NormalizeNames() {}
