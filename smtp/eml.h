#pragma once

#include <string>

class CMailMessage;

// Writes the message's bytes to a new or truncated file; throws CMyException with the
// system error on failure.
void SaveEml(CMailMessage& message, const std::string& path);
