#include "update/update_session.h"

#include <cstdlib>

#include "base/text_util.h"
#include "core/product.h"
#include "update/curl_library.h"
#include "update/update_check.h"

using namespace update_detail;

namespace {

constexpr size_t kMaxAnswer = 1000;

struct Answer {
    std::string data;
    bool full = false;
};

size_t CollectAnswer(char* data, size_t size, size_t count, void* user) {
    Answer* answer = static_cast<Answer*>(user);
    const size_t len = size * count;
    const size_t room = kMaxAnswer - answer->data.size();
    if (len > room) {
        // One read of at most 1000 bytes: the rest is not wanted, so stop the transfer.
        answer->data.append(data, room);
        answer->full = true;
        return 0;
    }
    answer->data.append(data, len);
    return len;
}

}  // namespace

// One web client handle for the three requests, so that the connection is kept.
struct CUpdateSession::Impl {
    ~Impl() {
        if (!m_lib) return;
        if (m_curl) m_lib->easy_cleanup(m_curl);
        m_lib->slist_free_all(m_headers);
        if (m_globalInit) m_lib->global_cleanup();
    }

    bool Open(const std::string& base) {
        m_budget.Start();
        m_lib = LoadCurlLibrary();
        if (!m_lib) return false;
        m_globalInit = m_lib->global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!m_globalInit) return false;
        m_curl = m_lib->easy_init();
        if (!m_curl) return false;
        // Always ask the origin afresh, never a cache on the way.
        m_headers = m_lib->slist_append(m_headers, "Cache-Control: no-cache");
        m_headers = m_lib->slist_append(m_headers, "Pragma: no-cache");
        const bool plainBase = StartsWithNoCase(base, "http://");
        // A service that accepts and then stays silent is dropped after the time-out
        // rather than at the end of the whole budget.
        const long stallSeconds = (m_budget.TotalMs() + 999) / 1000;
        bool ok = true;
        ok &= SetOpt(CURLOPT_USERAGENT, UpdateAgentText().c_str());
        ok &= SetOpt(CURLOPT_HTTPHEADER, m_headers);
        ok &= SetOpt(CURLOPT_NOSIGNAL, 1L);
        ok &= SetOpt(CURLOPT_FAILONERROR, 1L);
        ok &= SetOpt(CURLOPT_SSL_VERIFYPEER, 1L);
        ok &= SetOpt(CURLOPT_SSL_VERIFYHOST, 2L);
        // The same trust store overrides as the SMTP connection's TLS check.
        const std::string caFile = EnvOrEmpty("SSL_CERT_FILE");
        const std::string caDir = EnvOrEmpty("SSL_CERT_DIR");
        if (!caFile.empty()) ok &= SetOpt(CURLOPT_CAINFO, caFile.c_str());
        if (!caDir.empty()) ok &= SetOpt(CURLOPT_CAPATH, caDir.c_str());
        ok &= SetOpt(CURLOPT_PROTOCOLS_STR, "http,https");
        ok &= SetOpt(CURLOPT_FOLLOWLOCATION, 1L);
        ok &= SetOpt(CURLOPT_MAXREDIRS, 5L);
        // A secure base address is never redirected to plain text.
        ok &= SetOpt(CURLOPT_REDIR_PROTOCOLS_STR, plainBase ? "http,https" : "https");
        ok &= SetOpt(CURLOPT_LOW_SPEED_LIMIT, 1L);
        ok &= SetOpt(CURLOPT_LOW_SPEED_TIME, stallSeconds);
        ok &= SetOpt(CURLOPT_WRITEFUNCTION, CollectAnswer);
        ok &= SetOpt(CURLOPT_CONNECTTIMEOUT_MS, m_budget.TotalMs());
        return ok;
    }

    bool Read(const std::string& url, std::string& out) {
        const long leftMs = m_budget.LeftMs();
        if (leftMs == 0) return false;
        Answer answer;
        if (!SetOpt(CURLOPT_TIMEOUT_MS, leftMs)) return false;
        if (!SetOpt(CURLOPT_URL, url.c_str())) return false;
        if (!SetOpt(CURLOPT_WRITEDATA, &answer)) return false;
        const CURLcode rc = m_lib->easy_perform(m_curl);
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && answer.full)) return false;
        out = answer.data;
        return true;
    }

    template <typename T>
    bool SetOpt(CURLoption option, T value) {
        return m_lib->easy_setopt(m_curl, option, value) == CURLE_OK;
    }

    const CurlLibrary* m_lib = nullptr;
    CURL* m_curl = nullptr;
    curl_slist* m_headers = nullptr;
    bool m_globalInit = false;
    CUpdateBudget m_budget;
};

CUpdateSession::CUpdateSession() : m_impl(std::make_unique<Impl>()) {}
CUpdateSession::~CUpdateSession() = default;
bool CUpdateSession::Open(const std::string& base) { return m_impl->Open(base); }
bool CUpdateSession::Read(const std::string& url, std::string& out) { return m_impl->Read(url, out); }
