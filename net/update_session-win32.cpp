#include "net/update_session.h"

#include <windows.h>
#include <wininet.h>

#include "app/product.h"
#include "app/settings.h"
#include "net/update_check.h"

using namespace update_detail;

namespace {

constexpr DWORD kMaxAnswer = 1000;

void CloseInternet(HINTERNET& handle) {
    if (handle) InternetCloseHandle(handle);
    handle = nullptr;
}

}  // namespace

// One WinINet session for the three requests, with one time budget for them all.
struct CUpdateSession::Impl {
    ~Impl() { CloseInternet(m_internet); }

    bool Open(const std::string& /*base*/) {
        m_started = std::chrono::steady_clock::now();
        m_budgetMs = CheckBudgetMs(gSettings.timeoutMs);
        m_internet = InternetOpenA(UpdateAgentText().c_str(), INTERNET_OPEN_TYPE_PRECONFIG,
                                   nullptr, nullptr, 0);
        if (!m_internet) return false;
        DWORD connectMs = static_cast<DWORD>(m_budgetMs);
        InternetSetOptionA(m_internet, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
        return true;
    }

    bool Read(const std::string& url, std::string& out) {
        DWORD leftMs = static_cast<DWORD>(RequestTimeoutMs(m_budgetMs, ElapsedMs()));
        if (leftMs == 0) return false;
        InternetSetOptionA(m_internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &leftMs, sizeof leftMs);
        InternetSetOptionA(m_internet, INTERNET_OPTION_SEND_TIMEOUT, &leftMs, sizeof leftMs);
        // Always ask the origin afresh, never a cache on the way; a secure address is
        // never redirected to plain text.
        const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                            INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_COOKIES |
                            INTERNET_FLAG_NO_UI;
        static const char kHeaders[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
        HINTERNET request = InternetOpenUrlA(m_internet, url.c_str(), kHeaders,
                                             static_cast<DWORD>(sizeof kHeaders - 1), flags, 0);
        if (!request) return false;
        DWORD status = 0;
        DWORD size = sizeof status;
        bool ok = HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                       &status, &size, nullptr) &&
                        status < 400;
        std::string answer;
        if (ok) {
            char buffer[kMaxAnswer];
            DWORD got = 0;
            // One answer of at most 1000 bytes: the rest is not wanted. The read time-out
            // bounds each read only; a service that trickles must not outlast the budget.
            // A read waits until its whole size has come, so each asks only for what is
            // there already.
            DWORD available = 0;
            while (answer.size() < kMaxAnswer && InternetQueryDataAvailable(request, &available, 0, 0) &&
                   available > 0) {
                if (ElapsedMs() >= m_budgetMs) {
                    ok = false;
                    break;
                }
                const DWORD room = kMaxAnswer - static_cast<DWORD>(answer.size());
                if (!InternetReadFile(request, buffer, available < room ? available : room, &got) || got == 0)
                    break;
                answer.append(buffer, got);
            }
            if (ElapsedMs() >= m_budgetMs) ok = false;
        }
        InternetCloseHandle(request);
        if (!ok) return false;
        out = answer;
        return true;
    }

    long ElapsedMs() const {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - m_started)
                                     .count());
    }

    HINTERNET m_internet = nullptr;
    std::chrono::steady_clock::time_point m_started;
    long m_budgetMs = 0;
};

CUpdateSession::CUpdateSession() : m_impl(std::make_unique<Impl>()) {}
CUpdateSession::~CUpdateSession() = default;
bool CUpdateSession::Open(const std::string& base) { return m_impl->Open(base); }
bool CUpdateSession::Read(const std::string& url, std::string& out) { return m_impl->Read(url, out); }
