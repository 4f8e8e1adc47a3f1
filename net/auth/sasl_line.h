// The lines of a SASL exchange over SMTP: what the client sends, and the prompt a 334
// reply carries. Lines with credentials are built in one buffer sized once, so that the
// only copy of a secret made here is the line returned; the caller wipes it.
#pragma once

#include <cstddef>
#include <string>

// prefix, the one-line base64 encoding of the bytes (padded with "="), CR LF.
std::string SaslLine(const std::string& prefix, const void* data, size_t length);
std::string SaslLine(const std::string& prefix, const std::string& bytes);
// The text unchanged, CR LF.
std::string ClearLine(const std::string& text);

// The reply text after its code and separator, without its final line end.
std::string ReplyPrompt(const std::string& reply);
// The prompt base64-decoded leniently (never fails).
std::string DecodedPrompt(const std::string& reply);
