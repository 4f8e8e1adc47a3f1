// Sending a saved message file: streamed in chunks with constant memory, dot-stuffed
// across chunk boundaries.
#include <vector>

#include "platform/errors.h"
#include "platform/file.h"
#include "smtp/session.h"

namespace {

constexpr uint64_t kMaxMessageFile = 0x100000000ull;  // 4 GiB

CMyException SystemFailure(int number) { return CMyException(SystemErrorCode(number), ""); }

}  // namespace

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
        ThrowProtocol(522);
    }
    if (size == 0) {
        file.Close();
        ThrowProtocol(523);
    }

    MailFrom(sender);
    for (const std::string& r : recipients) RcptTo(r);
    Data();

    std::vector<char> input(chunkSize + 2);
    std::vector<char> output(2 * chunkSize + 2);
    input[0] = '\r';
    input[1] = '\n';
    bool first = true;
    uint64_t count = 0;
    for (;;) {
        size_t got = 0;
        if (!file.Read(input.data() + 2, chunkSize, got)) throw SystemFailure(GetLastErrorNum());
        if (got > 0) {
            count += got;
            if (!OnDataProgress(count, size)) return;
            size_t length = got;
            DotStuffChunk(output.data(), output.size(), length, input.data(), first);
            Send(output.data(), length);
            // The next chunk sees the last two bytes of the file so far, so a line
            // start split over the boundary is still recognised.
            input[0] = input[got];
            input[1] = input[got + 1];
            first = false;
        }
        if (got < chunkSize) break;
    }
    EndOfData();
}

bool DotStuffChunk(char* output, size_t capacity, size_t& length, const char* input,
                   bool first) {
    if (length == 0) return true;
    const char* work = first ? input + 2 : input;
    const size_t workLength = first ? length : length + 2;
    const size_t skip = first ? 0 : 2;
    size_t out = 0;
    auto put = [&](char c) {
        if (out >= capacity) return false;
        output[out++] = c;
        return true;
    };
    if (first && work[0] == '.' && !put('.')) return false;
    for (size_t i = skip; i < workLength; ++i) {
        if (!put(work[i])) return false;
        if (work[i] == '.' && i >= 2 && work[i - 2] == '\r' && work[i - 1] == '\n' && !put('.'))
            return false;
    }
    length = out;
    return true;
}

