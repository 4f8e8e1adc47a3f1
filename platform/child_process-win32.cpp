#include "platform/child_process.h"

#include <windows.h>

#include <chrono>

#include "base/text_util.h"
#include "platform/errors.h"

struct CChildProcess::State {
    HANDLE process = nullptr;
    HANDLE output = nullptr;
    HANDLE errors = nullptr;
    bool ended = false;
};

namespace {

bool Fail() {
    SetLastErrorNum(static_cast<int>(GetLastError()));
    return false;
}

void CloseOne(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

// One argument as the C run-time's parser reads it back: quoted when it holds a blank or
// a quote, backslashes doubled only before a quote.
std::wstring Quoted(const std::u16string& arg) {
    std::wstring a(arg.begin(), arg.end());
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') out.append(slashes * 2 + 1, L'\\');
        else out.append(slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    out += L'"';
    return out;
}

// What one pipe holds, into room or dropped; false at its end.
bool Drain(HANDLE& pipe, char* into, size_t room, size_t& got, bool& failed) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_BROKEN_PIPE) {
            failed = true;
            SetLastErrorNum(static_cast<int>(error));
        }
        CloseOne(pipe);
        return false;
    }
    if (available == 0) return true;
    char scratch[4096];
    char* target = room > 0 ? into : scratch;
    DWORD size = static_cast<DWORD>(room > 0 ? (room < available ? room : available)
                                             : (sizeof scratch < available ? sizeof scratch : available));
    DWORD n = 0;
    const BOOL ok = ReadFile(pipe, target, size, &n, nullptr);
    if (room == 0) SecureZeroMemory(scratch, sizeof scratch);  // it may have held a secret
    if (!ok) {
        CloseOne(pipe);
        return false;
    }
    if (room > 0) got = n;
    return true;
}

}  // namespace

CChildProcess::CChildProcess() : m_state(new State) {}

CChildProcess::~CChildProcess() {
    if (m_state->process && !m_state->ended) {
        TerminateProcess(m_state->process, 1);
        WaitForSingleObject(m_state->process, 5000);
    }
    CloseOne(m_state->process);
    CloseOne(m_state->output);
    CloseOne(m_state->errors);
    delete m_state;
}

bool CChildProcess::Start(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) {
        SetLastErrorNum(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::wstring line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += L' ';
        line += Quoted(Utf8ToUtf16(a));
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return Fail();
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        Fail();
        CloseOne(outRead);
        CloseOne(outWrite);
        return false;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    const DWORD error = GetLastError();
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    CloseOne(outWrite);
    CloseOne(errWrite);
    if (!started) {
        CloseOne(outRead);
        CloseOne(errRead);
        SetLastErrorNum(static_cast<int>(error));
        return false;
    }
    CloseHandle(info.hThread);
    m_state->process = info.hProcess;
    m_state->output = outRead;
    m_state->errors = errRead;
    return true;
}

ChildRead CChildProcess::ReadSome(char* output, size_t outputRoom, char* errors,
                                  size_t errorsRoom, int waitMs) {
    ChildRead result;
    State& s = *m_state;
    // Anonymous pipes cannot be waited on: look at them every few milliseconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    for (;;) {
        if (s.output) Drain(s.output, output, outputRoom, result.outputGot, result.failed);
        if (s.errors) Drain(s.errors, errors, errorsRoom, result.errorsGot, result.failed);
        result.ended = !s.output && !s.errors;
        if (result.outputGot || result.errorsGot || result.ended || result.failed) return result;
        if (std::chrono::steady_clock::now() >= end) return result;
        Sleep(5);
    }
}

void CChildProcess::Kill() {
    if (m_state->process && !m_state->ended) TerminateProcess(m_state->process, 1);
}

bool CChildProcess::Wait(int waitMs, ChildExit& exit) {
    State& s = *m_state;
    if (!s.process || s.ended) return false;
    if (WaitForSingleObject(s.process, static_cast<DWORD>(waitMs < 0 ? 0 : waitMs)) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(s.process, &code);
    s.ended = true;
    exit.signaled = false;
    exit.code = static_cast<int>(code);
    return true;
}
