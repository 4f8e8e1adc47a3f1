#include "mime/emoticons.h"

std::string ConvertEmoticons(const std::string& text) { return text; }
