#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/errors.h"

namespace {
bool Fail() {
    SetLastErrorNum(FileErrorFromErrno(errno));
    return false;
}
}  // namespace

CFile::~CFile() { Close(); }

CFile::CFile(CFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool CFile::OpenRead(const std::string& path, bool sequential) {
    Close();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail();
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        SetLastErrorNum(ERR_ACCESS_DENIED);
        return false;
    }
    if (sequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    return true;
}

bool CFile::OpenWriteTruncate(const std::string& path) {
    Close();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail();
    m_fd = fd;
    return true;
}

bool CFile::OpenAppend(const std::string& path) {
    Close();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return Fail();
    m_fd = fd;
    return true;
}

bool CFile::Size(uint64_t& size) {
    struct stat st;
    if (fstat(m_fd, &st) != 0) return Fail();
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool CFile::Read(void* buffer, size_t n, size_t& got) {
    got = 0;
    char* p = static_cast<char*>(buffer);
    while (got < n) {
        ssize_t r = read(m_fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Fail();
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool CFile::Write(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(m_fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return Fail();
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

void CFile::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsExistingFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastErrorNum(FileErrorFromErrno(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastErrorNum(ERR_ACCESS_DENIED);
        return false;
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path) {
    std::string name = FileNameOf(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}
