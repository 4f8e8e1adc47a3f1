#include "app/standard_streams.h"

#include <cstdint>
#include <string>

#include "cmdline/param_file.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "platform/errors.h"
#include "platform/file.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
// The largest message file a run sends (see smtp/eml_send.cpp).
constexpr uint64_t kMaxSpooled = 0xFFFFFFFFull;

bool Refuse(int level, const std::string& line) {
    gSettings.ErrorLevel = level;
    PrintError(line);
    return false;
}

}  // namespace

bool SpoolStandardInputMessage() {
    RunSettings& s = gSettings;
    if (!TakeStandardInput()) return false;
    CFile in;
    if (!in.OpenStandardInput())
        return Refuse(kExitFileNotOpened, FileErrorLine("-", GetLastErrorNum()));
    CFile out;
    std::string path;
    if (!out.CreatePrivateTemp(path))
        return Refuse(kExitFileNotOpened, "Error: no temporary file for the message on standard input: " +
                                              SystemErrorText(GetLastErrorNum()));
    s.spoolFile = path;  // removed at the run's end from here on
    std::string chunk(kChunk, '\0');
    uint64_t total = 0;
    for (;;) {
        size_t got = 0;
        if (!in.Read(chunk.data(), chunk.size(), got))
            return Refuse(kExitFileNotRead, FileErrorLine("-", GetLastErrorNum()));
        if (got == 0) break;
        total += got;
        if (total > kMaxSpooled) {
            s.ErrorLevel = kExitFileTooBig;
            PrintNotice("File: - (standard input) too big to send");
            return false;
        }
        if (!out.Write(chunk.data(), got))
            return Refuse(kExitFileNotRead, FileErrorLine(path, GetLastErrorNum()));
    }
    out.Close();
    s.openEmlFile = path;
    return true;
}

void RemoveSpooledMessage() {
    RunSettings& s = gSettings;
    if (s.spoolFile.empty()) return;
    RemoveFile(s.spoolFile);
    s.spoolFile.clear();
}
