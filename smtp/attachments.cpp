#include "smtp/attachments.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "app/console.h"
#include "app/exit_codes.h"
#include "app/settings.h"
#include "app/text_util.h"
#include "mime/message.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/unique_handle.h"

namespace {

using DirectoryPtr = UniqueHandle<DIR, closedir>;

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

// Extension (lower case, no dot) -> type, from one mime.types file; later files win.
void LoadMimeTypes(const std::string& path, std::map<std::string, std::string>& types) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string type, ext;
        if (!(words >> type)) continue;
        while (words >> ext) types[ToLowerAscii(ext)] = type;
    }
}

// The user's file is checked on every call, so an edit made while the process runs
// (tests do this) is seen; the files are parsed again only when it changed.
const std::map<std::string, std::string>& MimeTypes() {
    static std::map<std::string, std::string> types;
    static std::string loadedKey;
    static bool loaded = false;
    const std::string home = HomeDirectory();
    const std::string user = home.empty() ? std::string() : home + "/.mime.types";
    std::string key = user;
    struct stat st;
    if (!user.empty() && stat(user.c_str(), &st) == 0)
        key += StrFormat("|%lld|%lld", static_cast<long long>(st.st_mtim.tv_sec * 1000000000LL +
                                                              st.st_mtim.tv_nsec),
                         static_cast<long long>(st.st_size));
    if (!loaded || key != loadedKey) {
        types.clear();
        LoadMimeTypes("/etc/mime.types", types);
        if (!user.empty()) LoadMimeTypes(user, types);
        loadedKey = key;
        loaded = true;
    }
    return types;
}

}  // namespace

void RegisterOpenFile(const std::string& path) { OpenFiles().push_back({path, CFile()}); }

std::string LookupContentType(const std::string& path, const std::string& defaultType) {
    std::string ext = ExtensionOf(path);
    if (ext.size() < 2) return defaultType;
    const auto& types = MimeTypes();
    auto it = types.find(ToLowerAscii(ext.substr(1)));
    return it == types.end() ? defaultType : it->second;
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

    DirectoryPtr d(opendir(dir.c_str()));
    if (!d) {
        ReportListingError(pattern, FileErrorFromErrno(errno));
        return;
    }
    std::vector<std::string> names;
    int readError = 0;
    for (;;) {
        // readdir reports a failure only through errno, which stat below also sets.
        errno = 0;
        dirent* e = readdir(d.get());
        if (!e) {
            readError = errno;
            break;
        }
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (fnmatch(namePattern.c_str(), name.c_str(), 0) != 0) continue;
        // An entry that cannot be examined (a dangling link) is skipped like a directory.
        struct stat st;
        if (stat((prefix + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        names.push_back(name);
    }
    d.reset();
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
    if (readError != 0) ReportListingError(pattern, FileErrorFromErrno(readError));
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
