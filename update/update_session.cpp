#include "update/update_session.h"

#include "core/settings.h"
#include "update/update_check.h"

void CUpdateBudget::Start() {
    m_started = std::chrono::steady_clock::now();
    m_totalMs = update_detail::CheckBudgetMs(gSettings.timeoutMs);
}

long CUpdateBudget::LeftMs() const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_started);
    return update_detail::RequestTimeoutMs(m_totalMs, static_cast<long>(elapsed.count()));
}
