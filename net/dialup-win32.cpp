#include "net/dialup.h"

#include <windows.h>

#include "platform/errors.h"

namespace {

using GetConnectedStateFn = BOOL(WINAPI*)(LPDWORD, DWORD);
using AutodialHangupFn = BOOL(WINAPI*)(DWORD);
using AttemptConnectFn = DWORD(WINAPI*)(DWORD);

// WinINet is loaded by name, so a system without it only loses dial-up.
struct DialFunctions {
    GetConnectedStateFn getConnectedState = nullptr;
    AutodialHangupFn autodialHangup = nullptr;
    AttemptConnectFn attemptConnect = nullptr;
};

const DialFunctions& Functions() {
    static const DialFunctions functions = [] {
        DialFunctions f;
        HMODULE module = LoadLibraryA("WININET.DLL");
        if (!module) return f;
        f.getConnectedState = reinterpret_cast<GetConnectedStateFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "InternetGetConnectedState")));
        f.autodialHangup = reinterpret_cast<AutodialHangupFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "InternetAutodialHangup")));
        f.attemptConnect = reinterpret_cast<AttemptConnectFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "InternetAttemptConnect")));
        return f;
    }();
    return functions;
}

}  // namespace

int DialUpConnect() {
    const DialFunctions& f = Functions();
    if (!f.getConnectedState || !f.attemptConnect) {
        SetLastErrorNum(ERR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    DWORD flags = 0;
    if (f.getConnectedState(&flags, 0)) return 1;
    const DWORD result = f.attemptConnect(0);
    if (result == ERROR_SUCCESS) return 2;
    SetLastErrorNum(static_cast<int>(result));
    return 0;
}

int DialUpHangUp() {
    const DialFunctions& f = Functions();
    if (!f.autodialHangup) {
        SetLastErrorNum(ERR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    return f.autodialHangup(0) ? 1 : 0;
}
