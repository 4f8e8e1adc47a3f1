#pragma once

#include <cstddef>
#include <string>

// Replaces text emoticons by emoji (UTF-8 bytes), whatever the message's charset.
std::string ConvertEmoticons(const std::string& text);
// The same for an HTML document, in its text only: tags, comments and the content of
// style and script elements are left as they are.
std::string ConvertEmoticonsInHtml(const std::string& html);
// Number of emoticons the conversion knows.
size_t EmoticonCount();
