// The system's character converter behind mime/charset_cut.h, for charsets other
// than UTF-8.
#pragma once

#include <cstddef>
#include <string>

// CharacterCut for a charset that needs the converter (cut is within the text and
// after start).
size_t ConverterCharacterCut(const std::string& text, size_t start, size_t cut,
                             const std::string& charset);
