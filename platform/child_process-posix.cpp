#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/errors.h"

extern char** environ;

struct CChildProcess::State {
    pid_t pid = -1;
    int output = -1;
    int errors = -1;
    bool reaped = false;
};

namespace {

bool Fail(int error) {
    SetLastErrorNum(FileErrorFromErrno(error));
    return false;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads what one pipe holds into room, dropping what does not fit; false at its end.
bool Drain(int& fd, char* into, size_t room, size_t& got, bool& failed) {
    char scratch[4096];
    char* target = room > 0 ? into : scratch;
    const size_t size = room > 0 ? room : sizeof scratch;
    ssize_t n;
    do {
        n = read(fd, target, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        failed = true;
        Fail(errno);
        CloseFd(fd);
        return false;
    }
    if (room == 0) explicit_bzero(scratch, sizeof scratch);  // it may have held a secret
    if (n == 0) {
        CloseFd(fd);
        return false;
    }
    if (room > 0) got = static_cast<size_t>(n);
    return true;
}

}  // namespace

CChildProcess::CChildProcess() : m_state(new State) {}

CChildProcess::~CChildProcess() {
    if (m_state->pid > 0 && !m_state->reaped) {
        kill(m_state->pid, SIGKILL);
        int status = 0;
        while (waitpid(m_state->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    CloseFd(m_state->output);
    CloseFd(m_state->errors);
    delete m_state;
}

bool CChildProcess::Start(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return Fail(ENOENT);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return Fail(errno);
    if (pipe2(err, O_CLOEXEC) != 0) {
        const int error = errno;
        close(out[0]);
        close(out[1]);
        return Fail(error);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (error != 0) {
        close(out[0]);
        close(err[0]);
        return Fail(error);
    }
    m_state->pid = pid;
    m_state->output = out[0];
    m_state->errors = err[0];
    return true;
}

ChildRead CChildProcess::ReadSome(char* output, size_t outputRoom, char* errors,
                                  size_t errorsRoom, int waitMs) {
    ChildRead result;
    State& s = *m_state;
    if (s.output < 0 && s.errors < 0) {
        result.ended = true;
        return result;
    }
    pollfd fds[2] = {{s.output, POLLIN, 0}, {s.errors, POLLIN, 0}};
    int ready;
    do {
        ready = poll(fds, 2, waitMs < 0 ? 0 : waitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        result.failed = true;
        Fail(errno);
        return result;
    }
    if (fds[0].revents) Drain(s.output, output, outputRoom, result.outputGot, result.failed);
    if (fds[1].revents) Drain(s.errors, errors, errorsRoom, result.errorsGot, result.failed);
    result.ended = s.output < 0 && s.errors < 0;
    return result;
}

void CChildProcess::Kill() {
    if (m_state->pid > 0 && !m_state->reaped) kill(m_state->pid, SIGKILL);
}

bool CChildProcess::Wait(int waitMs, ChildExit& exit) {
    State& s = *m_state;
    if (s.pid <= 0 || s.reaped) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(s.pid, &status, WNOHANG);
        if (done == s.pid) {
            s.reaped = true;
            exit.signaled = WIFSIGNALED(status);
            exit.code = exit.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
            return true;
        }
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
