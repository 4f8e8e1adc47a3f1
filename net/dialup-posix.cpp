#include "net/dialup.h"

int DialUpConnect() { return 1; }

int DialUpHangUp() { return 1; }
