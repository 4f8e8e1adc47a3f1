// The platform's own text for an error number that the program's table does not name.
#pragma once

#include <cstdint>
#include <string>

// Without line end; empty when the platform has no text for it either.
std::string PlatformErrorText(int64_t number);
