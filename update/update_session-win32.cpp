#include "update/update_session.h"

#include <windows.h>
#include <wininet.h>

#include <mutex>

#include "core/product.h"

namespace {

constexpr DWORD kMaxAnswer = 1000;

bool SetTimeout(HINTERNET handle, DWORD option, DWORD ms) {
    return InternetSetOptionA(handle, option, &ms, sizeof ms) != FALSE;
}

// The answer to an open request, at most 1000 bytes: the rest is not wanted. False when
// the service refused, a read failed, the budget ran out or the service closed before
// the length it announced; only a read that finds no more data ends the answer.
bool ReadAnswer(HINTERNET request, const CUpdateBudget& budget, std::string& answer) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr) ||
        status >= 400)
        return false;
    DWORD length = 0;
    size = sizeof length;
    const bool announced = HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                          &length, &size, nullptr) != FALSE;
    char buffer[kMaxAnswer];
    while (answer.size() < kMaxAnswer) {
        // A read waits until its whole size has come, so each asks only for what is
        // there already.
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) return false;
        if (available == 0) break;
        if (budget.LeftMs() == 0) return false;
        const DWORD room = kMaxAnswer - static_cast<DWORD>(answer.size());
        DWORD got = 0;
        if (!InternetReadFile(request, buffer, available < room ? available : room, &got))
            return false;
        if (got == 0) break;
        answer.append(buffer, got);
    }
    // WinINet ends a connection closed early as it ends a whole answer.
    if (announced && answer.size() < kMaxAnswer && answer.size() < length) return false;
    return budget.LeftMs() > 0;
}

}  // namespace

// One WinINet session for the three requests, with one time budget for them all.
// WinINet's time-outs bound each receive only: a service that trickles its header could
// hold the open call past the budget, and each wait for data could run a whole time-out
// past it. So a timer closes the handle in use when the budget runs out; closing a
// handle from another thread cancels a call that blocks on it.
struct CUpdateSession::Impl {
    ~Impl() {
        // Deleting the timer waits for its callback, so the handles are ours alone after.
        if (m_timer) DeleteTimerQueueTimer(nullptr, m_timer, INVALID_HANDLE_VALUE);
        if (m_internet) InternetCloseHandle(m_internet);
    }

    bool Open(const std::string& /*base*/) {
        m_budget.Start();
        m_internet = InternetOpenA(UpdateAgentText().c_str(), INTERNET_OPEN_TYPE_PRECONFIG,
                                   nullptr, nullptr, 0);
        if (!m_internet) return false;
        if (!SetTimeout(m_internet, INTERNET_OPTION_CONNECT_TIMEOUT,
                        static_cast<DWORD>(m_budget.TotalMs())))
            return false;
        return CreateTimerQueueTimer(&m_timer, nullptr, CutOff, this,
                                     static_cast<DWORD>(m_budget.LeftMs()), 0,
                                     WT_EXECUTEONLYONCE) != FALSE;
    }

    bool Read(const std::string& url, std::string& out) {
        const DWORD leftMs = static_cast<DWORD>(m_budget.LeftMs());
        if (leftMs == 0) return false;
        const HINTERNET session = Session();
        if (!session || !SetTimeout(session, INTERNET_OPTION_RECEIVE_TIMEOUT, leftMs) ||
            !SetTimeout(session, INTERNET_OPTION_SEND_TIMEOUT, leftMs))
            return false;
        // Always ask the origin afresh, never a cache on the way; a secure address is
        // never redirected to plain text.
        const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                            INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE |
                            INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
        static const char kHeaders[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
        const HINTERNET request = InternetOpenUrlA(session, url.c_str(), kHeaders,
                                                   static_cast<DWORD>(sizeof kHeaders - 1), flags, 0);
        if (!request || !Watch(request)) return false;
        std::string answer;
        const bool read = ReadAnswer(request, m_budget, answer);
        const bool closed = CloseWatched();
        if (!read || !closed) return false;
        out = answer;
        return true;
    }

    // The session while the budget lasts; null once the timer has fired.
    HINTERNET Session() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cutOff ? nullptr : m_internet;
    }

    // Makes request the handle that the timer closes; false, with the request closed,
    // when the budget ran out while it was opened.
    bool Watch(HINTERNET request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cutOff) {
            InternetCloseHandle(request);
            return false;
        }
        m_request = request;
        return true;
    }

    // Closes the watched request; false when the timer closed it first.
    bool CloseWatched() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_request) return false;
        InternetCloseHandle(m_request);
        m_request = nullptr;
        return true;
    }

    static void CALLBACK CutOff(void* self, BOOLEAN /*fired*/) {
        Impl& impl = *static_cast<Impl*>(self);
        std::lock_guard<std::mutex> lock(impl.m_mutex);
        impl.m_cutOff = true;
        HINTERNET& inUse = impl.m_request ? impl.m_request : impl.m_internet;
        InternetCloseHandle(inUse);
        inUse = nullptr;
    }

    CUpdateBudget m_budget;
    HANDLE m_timer = nullptr;
    // Shared with the timer's callback, under m_mutex.
    std::mutex m_mutex;
    HINTERNET m_internet = nullptr;
    HINTERNET m_request = nullptr;
    bool m_cutOff = false;
};

CUpdateSession::CUpdateSession() : m_impl(std::make_unique<Impl>()) {}
CUpdateSession::~CUpdateSession() = default;
bool CUpdateSession::Open(const std::string& base) { return m_impl->Open(base); }
bool CUpdateSession::Read(const std::string& url, std::string& out) { return m_impl->Read(url, out); }
