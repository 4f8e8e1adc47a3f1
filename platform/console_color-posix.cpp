#include "platform/console_color.h"

#include <cstdio>

namespace {

const char* SgrFor(int attribute) {
    switch (attribute) {
        case kColorHeading: return "\x1b[0;1;97m";
        case kColorWarning: return "\x1b[0;93m";
        case kColorError: return "\x1b[0;91m";
        case kColorHighlight: return "\x1b[0;96m";
        case kColorProgress: return "\x1b[0;32m";
        default: return "\x1b[0m";
    }
}

}  // namespace

void SetConsoleColor(int attribute) {
    std::fputs(SgrFor(attribute), stdout);
    std::fflush(stdout);
}

void WriteStandardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WriteStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
