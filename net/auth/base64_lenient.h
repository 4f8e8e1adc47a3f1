// Base64 decoding of server prompts: never fails on text.
#pragma once

#include <cstdint>
#include <string>

// Every character outside A-Z, a-z, 0-9, "+" and "/" is skipped (line ends, spaces and
// "=" among them). A final group of n counted characters yields floor(6n / 8) bytes.
std::string Base64DecodeLenient(const std::string& text);
