// Attachment lists, wildcard expansion, content types by extension and the pre-check
// that every attached file can be read.
#pragma once

#include <string>

#include "platform/file.h"

class CMailMessage;

// Adds one file part per item of a "|"-separated list (wildcards expanded); returns the
// number of parts added. Wildcard failures set ErrorLevel 1.
int AttachFiles(CMailMessage& message, const std::string& list);
void AttachPattern(CMailMessage& message, const std::string& pattern, int& count);

// Records a path that OpenAttachments opens before sending.
void RegisterOpenFile(const std::string& path);

// Content type by extension from /etc/mime.types, then ~/.mime.types; the default
// when neither names it.
std::string LookupContentType(const std::string& path, const std::string& defaultType);
// A type/subtype of two tokens and nothing else: what may stand in a Content-Type line.
bool IsMediaType(const std::string& type);

struct AttachmentOpenResult {
    int error;  // 0 when every file opened
    std::string path;
};
// Opens every recorded file once, without waiting on a FIFO; stops at the first failure.
// Regular files are closed again, so any number of them fits the descriptor limit; a
// pipe or device stays open, since opening it again would not give the same data.
AttachmentOpenResult OpenAttachments();
// Hands over the descriptor the pre-check kept for a path, or a closed file when none.
CFile TakeHeldAttachment(const std::string& path);
// Closes every held file and forgets the list.
void CloseAttachments();
