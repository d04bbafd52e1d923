#pragma once

#include "platform/clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace velmora {

// Calls `tick` every `interval` of the clock's monotonic time, the first time one interval after
// construction, until the timer is destroyed. Destroying it from inside `tick` is safe. Runs on
// the thread that made it; the clock must outlive the last pending sleep.
class RepeatingTimer {
public:
    RepeatingTimer(Clock& clock, std::chrono::milliseconds interval, std::function<void()> tick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    std::chrono::milliseconds interval() const { return m_interval; }

private:
    std::chrono::milliseconds m_interval;
    // Shared with the running loop, which ends at its next wake-up once this is false.
    std::shared_ptr<bool> m_running;
};

}  // namespace velmora
