// The texts of the program's error numbers on POSIX: the C library's words for the
// errno behind a number, as admins search for them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/sec_status.h"

namespace {

struct NumberText {
    int number;
    std::string text;
};

class SystemErrorTexts : public ::testing::TestWithParam<NumberText> {};

TEST_P(SystemErrorTexts, AreThePlatformsOwn) {
    EXPECT_EQ(SystemErrorText(GetParam().number), GetParam().text + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Errors, SystemErrorTexts, ::testing::Values(
    // Files: each number's usual errno.
    NumberText{ERR_FILE_NOT_FOUND, "No such file or directory"},
    NumberText{ERR_PATH_NOT_FOUND, "Not a directory"},
    NumberText{ERR_ACCESS_DENIED, "Permission denied"},
    NumberText{ERR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
    NumberText{ERR_SHARING_VIOLATION, "Device or resource busy"},
    NumberText{ERR_DISK_FULL, "No space left on device"},
    NumberText{ERR_CALL_NOT_IMPLEMENTED, "Function not implemented"},
    // Sockets.
    NumberText{WSAECONNREFUSED, "Connection refused"},
    NumberText{WSAECONNRESET, "Connection reset by peer"},
    NumberText{WSAECONNABORTED, "Software caused connection abort"},
    NumberText{WSAETIMEDOUT, "Connection timed out"},
    NumberText{WSAEHOSTUNREACH, "No route to host"},
    NumberText{WSAENETUNREACH, "Network is unreachable"},
    NumberText{WSAEADDRINUSE, "Address already in use"},
    NumberText{WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    NumberText{WSAEWOULDBLOCK, "Resource temporarily unavailable"},
    NumberText{WSAENOBUFS, "No buffer space available"},
    // The resolver's numbers in the resolver's words.
    NumberText{WSAHOST_NOT_FOUND, "Name or service not known"},
    NumberText{WSATRY_AGAIN, "Temporary failure in name resolution"},
    NumberText{WSANO_RECOVERY, "Non-recoverable failure in name resolution"},
    NumberText{WSANO_DATA, "No address associated with hostname"},
    // errno values outside the tables keep their context and their text.
    NumberText{9000 + ENOEXEC, "Exec format error"},
    NumberText{20000 + EPROTO, "Protocol error"},
    // No errno behind these: our own words.
    NumberText{ERR_OUTOFMEMORY, "Not enough memory is available to complete this operation."},
    NumberText{ERR_NO_MORE_FILES, "There are no more files."},
    NumberText{ERR_PIPE_NOT_CONNECTED, "No process is on the other end of the pipe."},
    NumberText{ERR_GRACEFUL_DISCONNECT, "The network connection was closed by the server."},
    NumberText{ERR_TIMEOUT, "This operation returned because the timeout period expired."},
    NumberText{4711, "Unknown error 4711."}));

TEST(SystemErrorTexts, HresultOfANumberReadsAsTheNumber) {
    EXPECT_EQ(SystemErrorText(StatusFromError(ERR_FILE_NOT_FOUND)), "No such file or directory\r\n");
    EXPECT_EQ(SystemErrorText(0), "Undefined error");
}

// A number's text is that of an errno which turns into the same number: the tables are
// read both ways.
TEST(SystemErrorTexts, ComeFromAnErrnoOfTheSameNumber) {
    for (int err = 1; err < 134; ++err) {
        const int file = FileErrorFromErrno(err);
        const std::string fileText = SystemErrorText(file);
        int back = 0;
        for (int e = 1; e < 134 && back == 0; ++e)
            if (FileErrorFromErrno(e) == file && fileText == std::string(std::strerror(e)) + "\r\n") back = e;
        EXPECT_NE(back, 0) << "file errno " << err << ": " << fileText;

        const int socket = SocketErrorFromErrno(err);
        const std::string socketText = SystemErrorText(socket);
        back = 0;
        for (int e = 1; e < 134 && back == 0; ++e)
            if (SocketErrorFromErrno(e) == socket && socketText == std::string(std::strerror(e)) + "\r\n") back = e;
        EXPECT_NE(back, 0) << "socket errno " << err << ": " << socketText;
    }
}

}  // namespace
