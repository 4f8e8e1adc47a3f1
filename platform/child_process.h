// A helper program started without a shell, its standard output and standard error read
// through pipes (standard input is the null device). Bounded waits only: the caller
// holds the deadline and passes what is left of it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How a program ended.
struct ChildExit {
    bool signaled = false;  // POSIX: ended by a signal (number in code)
    int code = 0;           // exit status, or the signal's number
};

// What one read brought.
struct ChildRead {
    size_t outputGot = 0;  // bytes placed in the output buffer
    size_t errorsGot = 0;  // bytes placed in the errors buffer
    bool ended = false;    // both pipes have reached their end
    bool failed = false;   // a pipe could not be read; the last error is set
};

class CChildProcess {
public:
    CChildProcess();
    ~CChildProcess();  // a program still running is killed and reaped
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts argv[0], looked up on PATH, with the whole vector as its arguments. False,
    // with the last error set, when it cannot be started.
    bool Start(const std::vector<std::string>& argv);
    // Waits at most waitMs for bytes on either pipe and reads what is there: output into
    // output (at most outputRoom bytes), errors into errors (at most errorsRoom). Bytes
    // beyond a full buffer are read and dropped, so that the program never blocks on a
    // full pipe.
    ChildRead ReadSome(char* output, size_t outputRoom, char* errors, size_t errorsRoom,
                       int waitMs);
    // Ends the program at once.
    void Kill();
    // Waits at most waitMs for the program to end; true when it has, with how in exit.
    bool Wait(int waitMs, ChildExit& exit);

private:
    struct State;
    State* m_state;
};
