// The system's content type for a file name extension.
#pragma once

#include <string>

// extension without its dot, any case; empty when the system knows no type for it.
std::string ContentTypeForExtension(const std::string& extension);
