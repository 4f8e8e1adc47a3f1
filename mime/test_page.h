#pragma once

#include <string>

// The built-in HTML test document (one line, ASCII only).
std::string BuildTestHtml();
