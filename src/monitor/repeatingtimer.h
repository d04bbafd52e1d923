#pragma once

#include "platform/clock.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace velmora {

// Calls `tick` every `interval` of the clock's monotonic time, the first time one interval after
// construction, until the timer is destroyed. Destroying it from inside `tick` is safe. Runs on
// the thread that made it.
class RepeatingTimer {
public:
    RepeatingTimer(Clock& clock, std::chrono::milliseconds interval, std::function<void()> tick);
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    std::chrono::milliseconds interval() const { return m_interval; }

private:
    void callNextTick();

    Clock& m_clock;
    std::chrono::milliseconds m_interval;
    std::function<void()> m_tick;
    // The pending call goes with it: once the timer is destroyed nothing of it waits on the
    // clock, not even when the program ends before the next tick was due.
    QObject m_context;
};

}  // namespace velmora
