// Attachment lists, wildcard expansion, content types by extension and the pre-check
// that holds every attached file open until the program ends.
#pragma once

#include <string>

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

struct AttachmentOpenResult {
    int error;  // 0 when every file opened
    std::string path;
};
// Opens every recorded file and keeps it open; stops at the first failure.
AttachmentOpenResult OpenAttachments();
// Closes every held file and forgets the list.
void CloseAttachments();
