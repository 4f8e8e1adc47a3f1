// Sending a saved message file: streamed in blocks with constant memory, line ends
// made CR LF and dot-stuffed across block edges.
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file.h"
#include "smtp/data_stuffer.h"
#include "smtp/eml.h"
#include "smtp/session.h"

void CSmtpConnection::SendEmlFile(const std::string& path,
                                  const std::vector<std::string>& recipients,
                                  const std::string& sender, size_t chunkSize) {
    CFile file;
    if (!file.OpenRead(path, true)) throw SystemFailure(GetLastErrorNum());
    uint64_t size = 0;
    if (!file.Size(size)) {
        int number = GetLastErrorNum();
        file.Close();
        throw SystemFailure(number);
    }
    if (size >= kMaxMessageFile) {
        file.Close();
        ThrowProtocol(kErrFileTooLarge);
    }
    if (size == 0) {
        file.Close();
        ThrowProtocol(kErrFileEmpty);
    }

    MailFrom(sender);
    for (const std::string& r : recipients) RcptTo(r);
    Data();

    std::vector<char> input(chunkSize);
    std::string output;
    output.reserve(2 * chunkSize + 2);
    CDataStuffer stuffer;
    uint64_t count = 0;
    for (;;) {
        size_t got = 0;
        if (!file.Read(input.data(), chunkSize, got)) throw SystemFailure(GetLastErrorNum());
        if (got > 0) {
            count += got;
            if (!OnDataProgress(count, size)) return;
            output.clear();
            stuffer.Feed(input.data(), got, output);
            if (!output.empty()) Send(output.data(), output.size());
        }
        if (got < chunkSize) break;
    }
    // A file that already ends its last line gets no extra empty line.
    std::string tail;
    stuffer.Finish(tail);
    SendDataEnd(tail);
}
