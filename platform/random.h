#pragma once

#include <cstddef>

// Fills out with bytes from the system's cryptographic random generator; false when it
// fails.
bool RandomBytes(void* out, size_t length);
