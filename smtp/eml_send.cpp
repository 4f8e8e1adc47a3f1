// Sending a saved message file: checked and opened before anything is written, then
// streamed by the transaction's content writer (smtp/session_message.cpp).
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file.h"
#include "smtp/eml.h"
#include "smtp/session.h"

void CSmtpConnection::OpenMessageFile(const std::string& path) {
    m_messageFile.Close();
    CFile file;
    if (!file.OpenRead(path, true)) throw SystemFailure(GetLastErrorNum());
    uint64_t size = 0;
    if (!file.Size(size)) throw SystemFailure(GetLastErrorNum());
    if (size >= kMaxMessageFile) ThrowProtocol(kErrFileTooLarge);
    if (size == 0) ThrowProtocol(kErrFileEmpty);
    m_messageFile = std::move(file);
    m_messageFileSize = size;
}

void CSmtpConnection::SendEmlFile(const std::string& path,
                                  const std::vector<std::string>& recipients,
                                  const std::string& sender, size_t chunkSize) {
    MailJob job;
    job.path = path;
    job.recipients = recipients;
    job.sender = sender;
    job.chunkSize = chunkSize;
    OpenTransaction(job);
    CompleteTransaction(job, false);
}
