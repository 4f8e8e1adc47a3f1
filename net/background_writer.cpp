#include "net/background_writer.h"

#include <cstring>
#include <utility>

#include "platform/errors.h"

CBackgroundWriter::CBackgroundWriter(Job job) : m_job(std::move(job)) {
    m_thread = std::thread([this] { Run(); });
}

CBackgroundWriter::~CBackgroundWriter() { (void)Finish(); }

SECURITY_STATUS CBackgroundWriter::Failure() const {
    SetLastErrorNum(m_lastError);
    return m_status;
}

SECURITY_STATUS CBackgroundWriter::Push(const uint8_t* data, size_t length) {
    size_t slot;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_freed.wait(lock, [this] { return m_count < kSlots || m_status != SEC_E_OK; });
        if (m_status != SEC_E_OK) return Failure();
        slot = (m_head + m_count) % kSlots;
    }
    // The thread never touches a slot that is not queued yet.
    m_slots[slot].assign(data, data + length);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    m_filled.notify_one();
    return SEC_E_OK;
}

SECURITY_STATUS CBackgroundWriter::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_filled.notify_one();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status == SEC_E_OK ? SEC_E_OK : Failure();
}

void CBackgroundWriter::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_filled.wait(lock, [this] { return m_count > 0 || m_stopping; });
        if (m_count == 0) return;
        std::vector<uint8_t>& block = m_slots[m_head];
        lock.unlock();
        SECURITY_STATUS status = m_job(block.data(), block.size());
        int lastError = status == SEC_E_OK ? 0 : GetLastErrorNum();
        lock.lock();
        m_head = (m_head + 1) % kSlots;
        --m_count;
        if (status != SEC_E_OK) {
            // What is still queued would follow a hole in the stream: it is dropped, and
            // the thread ends so that no later block goes out either.
            m_status = status;
            m_lastError = lastError;
            m_count = 0;
            m_freed.notify_one();
            return;
        }
        m_freed.notify_one();
    }
}
