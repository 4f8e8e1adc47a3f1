#include "platform/console_color.h"

#include <windows.h>

#include <cstdio>

void SetConsoleColor(int attribute) {
    // Text already written keeps the colour it was written in.
    std::fflush(stdout);
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), static_cast<WORD>(attribute));
}
