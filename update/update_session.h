// The web requests of the update check: one session for the three requests, so that
// the connection is kept, with one time budget for them all.
#pragma once

#include <chrono>
#include <memory>
#include <string>

class CUpdateSession {
public:
    CUpdateSession();
    ~CUpdateSession();
    CUpdateSession(const CUpdateSession&) = delete;
    CUpdateSession& operator=(const CUpdateSession&) = delete;

    // Prepares the session for the service at base; false when that fails.
    bool Open(const std::string& base);
    // At most the first 1000 bytes of the answer at url; false when the request failed
    // or the budget is spent.
    bool Read(const std::string& url, std::string& out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The one time budget of the whole check, all requests together: a service that
// trickles its answers a byte at a time would pass any per-read stall limit.
class CUpdateBudget {
public:
    // Starts the budget now, from the time-out setting.
    void Start();
    long TotalMs() const { return m_totalMs; }
    // Time left for the next request; 0 when the budget is spent.
    long LeftMs() const;

private:
    std::chrono::steady_clock::time_point m_started;
    long m_totalMs = 0;
};
