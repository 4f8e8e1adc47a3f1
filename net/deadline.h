// A point in time that a whole operation must finish by, so that a peer that trickles
// bytes cannot stretch a bounded wait by restarting it with every byte.
#pragma once

#include <chrono>

class CDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // A negative wait is treated as none.
    explicit CDeadline(int milliseconds)
        : m_end(Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds)) {}

    // What is left, in whole milliseconds rounded up, never negative.
    int RemainingMs() const {
        const auto left = m_end - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

private:
    Clock::time_point m_end;
};
