#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/errors.h"

namespace {
bool Fail() {
    SetLastErrorNum(FileErrorFromErrno(errno));
    return false;
}
}  // namespace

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

namespace {
// True when a read of the pipe would not just report its end: data is buffered or some
// process holds it open for writing. tee copies without consuming, so nothing is lost.
bool PipeHasWriterOrData(int fd) {
    int scratch[2];
    if (pipe2(scratch, O_CLOEXEC | O_NONBLOCK) != 0) return true;  // cannot tell; let read decide
    ssize_t n = tee(fd, scratch[1], 1, SPLICE_F_NONBLOCK);
    int err = errno;
    close(scratch[0]);
    close(scratch[1]);
    return n > 0 || (n < 0 && err == EAGAIN);
}
// An unnamed pipe (a shell's pipe or process substitution reached through /dev/fd) never
// makes an open wait, and its writer having finished just means the data is complete.
bool IsUnnamedPipe(int fd) {
    constexpr long kPipeFsMagic = 0x50495045;
    struct statfs fs;
    return fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kPipeFsMagic;
}
}  // namespace

bool CFile::OpenReadNoWait(const std::string& path) {
    Close();
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail();
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return Fail();
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        SetLastErrorNum(ERR_ACCESS_DENIED);
        return false;
    }
    if (S_ISFIFO(st.st_mode) && !IsUnnamedPipe(fd) && !PipeHasWriterOrData(fd)) {
        close(fd);
        SetLastErrorNum(ERR_PIPE_NOT_CONNECTED);
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (S_ISREG(st.st_mode)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    return true;
}

bool CFile::IsRegular() const {
    struct stat st;
    return m_fd >= 0 && fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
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

bool CFile::ReadSome(void* buffer, size_t n, size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t r = read(m_fd, buffer, n);
        if (r >= 0) {
            got = static_cast<size_t>(r);
            return true;
        }
        if (errno != EINTR) return Fail();
    }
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

bool IdentityOf(const std::string& path, FileIdentity& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Fail();
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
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

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReplaceFileWith(const std::string& to, const std::string& from) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return Fail();
    return true;
}

bool RemoveFile(const std::string& path) {
    if (unlink(path.c_str()) != 0) return Fail();
    return true;
}

bool CFile::OpenStandardInput() {
    Close();
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Fail();
    m_fd = fd;
    return true;
}

bool CFile::OpenStandardOutput() {
    Close();
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Fail();
    m_fd = fd;
    return true;
}

bool CFile::CreatePrivateTemp(std::string& path) {
    Close();
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/tarvelsend-XXXXXX";
    // mkostemp creates the file with mode 0600 and O_EXCL: nobody else's file is reused.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Fail();
    m_fd = fd;
    path = name;
    return true;
}
