// Files: a small owner of a descriptor whose failures leave the program's file error
// number in the thread's last error (see platform/errors.h).
#pragma once

#include <cstddef>
#include <compare>
#include <cstdint>
#include <string>
#include <utility>

class CFile {
public:
    CFile() = default;
    ~CFile() { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CFile& operator=(CFile&& other) noexcept {
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    // Existing file for reading; refuses directories (access denied).
    bool OpenRead(const std::string& path, bool sequential = false);
    // Like OpenRead, but never waits: a named FIFO that has no writer and holds no data is
    // refused (ERR_PIPE_NOT_CONNECTED) instead of blocking or reading as empty.
    bool OpenReadNoWait(const std::string& path);
    // Created when missing, cut to zero length.
    bool OpenWriteTruncate(const std::string& path);
    // Created when missing, every write goes to the end.
    bool OpenAppend(const std::string& path);

    // A copy of the process's standard input or output (closing it leaves the stream
    // open); bytes pass unchanged.
    bool OpenStandardInput();
    bool OpenStandardOutput();
    // A new file only this user may read and write, under a fresh name in the temporary
    // directory (TMPDIR, or /tmp; Windows: the user's temporary folder), open for writing.
    bool CreatePrivateTemp(std::string& path);

    bool Size(uint64_t& size);
    // A regular file can be opened again later and still give the same bytes; a pipe,
    // FIFO or device cannot.
    bool IsRegular() const;
    // Reads until n bytes or the end of the file; got tells how many arrived.
    bool Read(void* buffer, size_t n, size_t& got);
    // One read: what is there now, at most n bytes and at least one until the end of the
    // file (got 0). A pipe's writer may wait for an answer before it closes.
    bool ReadSome(void* buffer, size_t n, size_t& got);
    // Writes all n bytes.
    bool Write(const void* data, size_t n);
    bool Write(const std::string& data) { return Write(data.data(), data.size()); }
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Puts the file `from` in the place of `to` in one step, replacing a file already there;
// both in one directory. False, with the last error set, when it cannot.
bool ReplaceFileWith(const std::string& to, const std::string& from);
// Removes a file; false, with the last error set, when it cannot.
bool RemoveFile(const std::string& path);
// An existing path that is not a directory.
bool IsExistingFile(const std::string& path);
// A path that names a regular file, found without opening it: opening a FIFO to look at
// it could leave its writer without a reader.
bool IsRegularFile(const std::string& path);
// What tells one file from another however it is named: the device and inode numbers, on
// Windows the volume serial number and file index.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of an existing path; false, with the last error set, when it has none.
bool IdentityOf(const std::string& path, FileIdentity& id);
// Both paths name one existing file (through links or different spellings too).
bool IsSameFile(const std::string& a, const std::string& b);
// Directory part of a path including its trailing separator ("/"; on Windows also "\\"
// or a drive's ":"), or "" when it has none.
std::string DirectoryOf(const std::string& path);
// File name with extension, without the directory.
std::string FileNameOf(const std::string& path);
// Extension including its leading ".", or "".
std::string ExtensionOf(const std::string& path);
// The separator the platform writes between directory and name ('/', Windows '\\').
extern const char kPathSeparator;
// The path of a "file:" address once "file:" is removed: a run of leading slashes
// stands for the root ("/"); on Windows they are dropped, as a drive follows them.
std::string PathOfFileAddress(const std::string& rest);
