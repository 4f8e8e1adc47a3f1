// Runs a writing job on a second thread, one block behind the caller, so that the caller
// makes the next block while the last one is sealed and sent. Blocks are copied in and at
// most kSlots wait at once, so memory stays bounded whatever the caller sends; the job's
// first failure stops it and comes back to the caller.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sec_status.h"

class CBackgroundWriter {
public:
    using Job = std::function<SECURITY_STATUS(const uint8_t* data, size_t length)>;
    static constexpr size_t kSlots = 2;

    // Starts the thread; std::system_error when it cannot.
    explicit CBackgroundWriter(Job job);
    // Waits for the job, as Finish does.
    ~CBackgroundWriter();
    CBackgroundWriter(const CBackgroundWriter&) = delete;
    CBackgroundWriter& operator=(const CBackgroundWriter&) = delete;

    // Queues a copy of the block, waiting while every slot is taken. An earlier block's
    // failure is returned instead, with that thread's last error number set here.
    SECURITY_STATUS Push(const uint8_t* data, size_t length);
    // Waits until every queued block has been handled and stops the thread; the first
    // failure, or SEC_E_OK.
    SECURITY_STATUS Finish();

private:
    void Run();
    SECURITY_STATUS Failure() const;  // with m_mutex held

    Job m_job;
    std::mutex m_mutex;
    std::condition_variable m_filled;
    std::condition_variable m_freed;
    std::array<std::vector<uint8_t>, kSlots> m_slots;
    size_t m_head = 0;   // the next slot the thread takes
    size_t m_count = 0;  // slots queued, the one in the thread's hands included
    bool m_stopping = false;
    SECURITY_STATUS m_status = SEC_E_OK;
    int m_lastError = 0;
    std::thread m_thread;
};
