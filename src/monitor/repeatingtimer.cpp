#include "monitor/repeatingtimer.h"

namespace velmora {

RepeatingTimer::RepeatingTimer(Clock& clock, std::chrono::milliseconds interval,
                               std::function<void()> tick)
    : m_clock(clock), m_interval(interval), m_tick(std::move(tick)) {
    callNextTick();
}

void RepeatingTimer::callNextTick() {
    m_clock.callAfter(m_interval, &m_context, [this] {
        callNextTick();
        // A copy: the tick may destroy this timer, and its function with it.
        const std::function<void()> tick = m_tick;
        tick();
    });
}

}  // namespace velmora
