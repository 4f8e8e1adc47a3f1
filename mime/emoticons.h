#pragma once
#include <string>
// Replaces text emoticons by emoji (UTF-8 bytes).
std::string ConvertEmoticons(const std::string& text);
