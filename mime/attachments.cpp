#include "mime/attachments.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "base/text_util.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "mime/message.h"
#include "platform/content_types.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/file_search.h"

namespace {

struct OpenFileEntry {
    std::string path;
    CFile file;
};

std::vector<OpenFileEntry>& OpenFiles() {
    static std::vector<OpenFileEntry> files;
    return files;
}

void ReportListingError(const std::string& pattern, int error) {
    gSettings.ErrorLevel = kExitFileNotOpened;
    PrintNotice(FileErrorLine(pattern, error));
}

}  // namespace

void RegisterOpenFile(const std::string& path) { OpenFiles().push_back({path, CFile()}); }

bool IsMediaType(const std::string& type) {
    auto isTokenChar = [](unsigned char c) {
        return c > 0x20 && c < 0x7F && !std::strchr("()<>@,;:\\\"/[]?=", c);
    };
    const size_t slash = type.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == type.size()) return false;
    for (size_t i = 0; i < type.size(); ++i) {
        if (i != slash && !isTokenChar(static_cast<unsigned char>(type[i]))) return false;
    }
    return true;
}

std::string LookupContentType(const std::string& path, const std::string& defaultType) {
    std::string ext = ExtensionOf(path);
    if (ext.size() < 2) return defaultType;
    // The system's answer goes into a header line as it stands.
    const std::string type = ContentTypeForExtension(ext.substr(1));
    return IsMediaType(type) ? type : defaultType;
}

int AttachFiles(CMailMessage& message, const std::string& list) {
    int count = 0;
    std::string item;
    auto finish = [&]() {
        std::string path = Trim(item);
        item.clear();
        if (path.empty()) return;
        if (path.find_first_of("*?") == std::string::npos) {
            CMailBodyPart part;
            part.SetupFilePart(path);
            message.AddPart(part);
            ++count;
        } else {
            AttachPattern(message, path, count);
        }
    };
    for (char c : list) {
        if (c == '|' || c == '\r' || c == '\n' || c == '\0') finish();
        else item += c;
    }
    finish();
    const RunSettings& s = gSettings;
    if (s.debug && !s.quiet && s.attachmentLinePrinted) WriteLine();
    return count;
}

void AttachPattern(CMailMessage& message, const std::string& pattern, int& count) {
    const std::string prefix = DirectoryOf(pattern);
    const std::string namePattern = FileNameOf(pattern);
    const std::string dir = prefix.empty() ? "." : prefix;

    std::vector<std::string> names;
    const int listError = ListMatchingFiles(dir, prefix, namePattern, names);
    // Directory order is arbitrary; a sorted order makes the attachment order repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        CMailBodyPart part;
        part.SetupFilePart(prefix + name);
        message.AddPart(part);
        ++count;
        if (gSettings.debug && !gSettings.quiet) {
            WriteLine("Attaching: " + name);
            gSettings.attachmentLinePrinted = 1;
        }
    }
    if (listError != 0) ReportListingError(pattern, listError);
    else if (names.empty()) ReportListingError(pattern, ERR_FILE_NOT_FOUND);
}

AttachmentOpenResult OpenAttachments() {
    auto& files = OpenFiles();
    std::unordered_set<std::string> checked;
    for (OpenFileEntry& entry : files) {
        if (!checked.insert(entry.path).second || entry.file.IsOpen()) continue;
        CFile file;
        if (!file.OpenReadNoWait(entry.path)) return {GetLastErrorNum(), entry.path};
        if (!file.IsRegular()) entry.file = std::move(file);
    }
    return {0, std::string()};
}

CFile TakeHeldAttachment(const std::string& path) {
    for (OpenFileEntry& entry : OpenFiles())
        if (entry.file.IsOpen() && entry.path == path) return std::move(entry.file);
    return CFile();
}

void CloseAttachments() { OpenFiles().clear(); }
