// Reading the registry, for the Windows platform layer only.
#pragma once

#include <windows.h>

#include <string>

// A string value of a key; empty when the key, the value or its text is missing.
std::string RegistryText(HKEY root, const char* key, const char* name);
