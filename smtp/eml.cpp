#include "smtp/eml.h"

#include <cstdint>

#include "mime/message.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "smtp/mail_exception.h"
#include "smtp/writer.h"

void SaveEml(CMailMessage& message, const std::string& path) {
    CFile file;
    if (!file.OpenWriteTruncate(path))
        throw SystemFailure(GetLastErrorNum());
    CFileSink sink(file);
    WriteMessageText(message, sink);
    file.Close();
}
