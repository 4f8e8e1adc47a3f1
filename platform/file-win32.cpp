#include "platform/file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/random.h"

namespace {

// The C run-time keeps the system's own error number of its last failing call.
bool Fail() {
    const unsigned long error = _doserrno;
    SetLastErrorNum(error ? static_cast<int>(error) : ERR_ACCESS_DENIED);
    return false;
}

// Others may read and write the file meanwhile, as a mail tool reading a log that is
// still being written expects.
int OpenShared(const std::string& path, int flags) {
    int fd = -1;
    _doserrno = 0;
    if (_sopen_s(&fd, path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                 _S_IREAD | _S_IWRITE) != 0)
        return -1;
    return fd;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool CFile::OpenRead(const std::string& path, bool /*sequential*/) {
    Close();
    if (IsDirectory(path)) {
        SetLastErrorNum(ERR_ACCESS_DENIED);
        return false;
    }
    int fd = OpenShared(path, _O_RDONLY);
    if (fd < 0) return Fail();
    m_fd = fd;
    return true;
}

bool CFile::OpenReadNoWait(const std::string& path) { return OpenRead(path, true); }

bool CFile::IsRegular() const {
    if (m_fd < 0) return false;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
}

bool CFile::OpenWriteTruncate(const std::string& path) {
    Close();
    int fd = OpenShared(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
    if (fd < 0) return Fail();
    m_fd = fd;
    return true;
}

bool CFile::OpenAppend(const std::string& path) {
    Close();
    int fd = OpenShared(path, _O_WRONLY | _O_CREAT | _O_APPEND);
    if (fd < 0) return Fail();
    m_fd = fd;
    return true;
}

bool CFile::Size(uint64_t& size) {
    struct _stati64 st;
    _doserrno = 0;
    if (_fstati64(m_fd, &st) != 0) return Fail();
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool CFile::Read(void* buffer, size_t n, size_t& got) {
    got = 0;
    char* p = static_cast<char*>(buffer);
    while (got < n) {
        const size_t want = n - got > INT_MAX ? INT_MAX : n - got;
        _doserrno = 0;
        const int r = _read(m_fd, p + got, static_cast<unsigned int>(want));
        if (r < 0) {
            // A pipe whose writer has finished reads as its end.
            if (_doserrno == ERROR_BROKEN_PIPE) break;
            return Fail();
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool CFile::ReadSome(void* buffer, size_t n, size_t& got) {
    got = 0;
    const size_t want = n > INT_MAX ? INT_MAX : n;
    _doserrno = 0;
    const int r = _read(m_fd, buffer, static_cast<unsigned int>(want));
    if (r < 0) {
        if (_doserrno == ERROR_BROKEN_PIPE) return true;  // the writer has finished
        return Fail();
    }
    got = static_cast<size_t>(r);
    return true;
}

bool CFile::Write(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        const size_t want = n - done > INT_MAX ? INT_MAX : n - done;
        _doserrno = 0;
        const int w = _write(m_fd, p + done, static_cast<unsigned int>(want));
        if (w < 0) return Fail();
        done += static_cast<size_t>(w);
    }
    return true;
}

void CFile::Close() {
    if (m_fd >= 0) {
        _close(m_fd);
        m_fd = -1;
    }
}

// The C run-time's stat gives every file inode 0, so only the handle's information tells
// files apart.
bool IdentityOf(const std::string& path, FileIdentity& id) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetLastErrorNum(static_cast<int>(GetLastError()));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    if (!ok) SetLastErrorNum(static_cast<int>(GetLastError()));
    CloseHandle(h);
    if (!ok) return false;
    id = {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

bool IsExistingFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetLastErrorNum(static_cast<int>(GetLastError()));
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastErrorNum(ERR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    // The device namespace (\\.\PIPE\..., \\.\COM1) holds no files.
    if (path.rfind("\\\\.\\", 0) == 0) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool ReplaceFileWith(const std::string& to, const std::string& from) {
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        SetLastErrorNum(static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

bool RemoveFile(const std::string& path) {
    if (!DeleteFileA(path.c_str())) {
        SetLastErrorNum(static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

namespace {

bool DuplicateStandard(int which, int& out) {
    _doserrno = 0;
    const int fd = _dup(which);
    if (fd < 0) return Fail();
    _setmode(fd, _O_BINARY);
    out = fd;
    return true;
}

}  // namespace

bool CFile::OpenStandardInput() {
    Close();
    return DuplicateStandard(0, m_fd);
}

bool CFile::OpenStandardOutput() {
    Close();
    return DuplicateStandard(1, m_fd);
}

bool CFile::CreatePrivateTemp(std::string& path) {
    Close();
    char dir[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof dir, dir);
    if (length == 0 || length > MAX_PATH) return Fail();
    // The user's temporary folder is private to the user; a name nobody has used, made
    // with CREATE_NEW, cannot be another's file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[8];
        if (!RandomBytes(random, sizeof random)) break;
        std::string name = std::string(dir) + "tarvelsend-";
        for (unsigned char b : random) name += "0123456789abcdef"[b >> 4], name += "0123456789abcdef"[b & 15];
        name += ".tmp";
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            SetLastErrorNum(static_cast<int>(GetLastError()));
            return false;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            return Fail();
        }
        m_fd = fd;
        path = name;
        return true;
    }
    SetLastErrorNum(ERR_ACCESS_DENIED);
    return false;
}
