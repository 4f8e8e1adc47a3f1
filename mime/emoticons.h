#pragma once

#include <cstddef>
#include <string>

// Replaces text emoticons by emoji (UTF-8 bytes), whatever the message's charset.
std::string ConvertEmoticons(const std::string& text);
// Number of emoticons the conversion knows.
size_t EmoticonCount();
