#include "platform/system.h"

#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

bool StdoutWantsColor() {
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor && *noColor) return false;
    return isatty(STDOUT_FILENO) == 1;
}

void InitLocale() { std::setlocale(LC_ALL, ""); }

bool LocaleIsUtf8() {
    const char* cs = nl_langinfo(CODESET);
    if (!cs) return true;
    std::string s(cs);
    // The "C" locale reports ANSI_X3.4-1968; a modern terminal is UTF-8 then too.
    if (s == "ANSI_X3.4-1968") return true;
    return s == "UTF-8" || s == "utf8";
}

void SleepMs(long long ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string CurrentDirectory() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return std::string();
    return buf;
}

std::string LocalHostName() {
    char buf[261] = {0};
    if (gethostname(buf, 260) != 0) return std::string();
    buf[260] = 0;
    return buf;
}

std::string OsPrettyName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string v = line.substr(12);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return std::string();
}

std::string KernelRelease() {
    struct utsname u;
    if (uname(&u) != 0) return std::string();
    return u.release;
}

bool Is64BitMachine() {
    struct utsname u;
    if (uname(&u) == 0) {
        std::string m = u.machine;
        if (m.find("64") != std::string::npos) return true;
        return false;
    }
    return sizeof(void*) == 8;
}

std::string HomeDirectory() {
    const char* h = std::getenv("HOME");
    if (h && *h) return h;
    struct passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : std::string();
}

std::string LoginName() {
    // The user id decides, not what the environment claims.
    struct passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_name ? pw->pw_name : std::string();
}

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
    return -1;
}

bool ProgramOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p(path);
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string full = dir + "/" + program;
        if (access(full.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

void DetachConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    int fd = open("/dev/null", O_WRONLY);
    if (fd < 0) return;
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    if (fd > STDERR_FILENO) close(fd);
}

bool StartSocketLibrary() {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void KeepMemoryPrivate() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }
