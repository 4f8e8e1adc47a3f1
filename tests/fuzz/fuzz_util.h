// Shared by the fuzz harnesses: a quiet, fresh settings record for every input, and
// a failure that libFuzzer reports with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "core/settings.h"

inline void FreshQuietSettings() {
    gSettings = RunSettings{};
    gSettings.quiet = 1;
}

#define FUZZ_CHECK(condition)                                                   \
    do {                                                                        \
        if (!(condition)) {                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                           \
            std::abort();                                                       \
        }                                                                       \
    } while (0)
