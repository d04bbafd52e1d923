#include "monitor/repeatingtimer.h"

#include <QCoroTask>

namespace velmora {

namespace {

// Holds copies of everything it needs, so the timer object may go away while it sleeps.
QCoro::Task<> tickLoop(Clock* clock, std::chrono::milliseconds interval, std::function<void()> tick,
                       std::shared_ptr<bool> running) {
    while (*running) {
        co_await clock->sleep(interval);
        if (!*running)
            break;
        tick();
    }
}

}  // namespace

RepeatingTimer::RepeatingTimer(Clock& clock, std::chrono::milliseconds interval,
                               std::function<void()> tick)
    : m_interval(interval), m_running(std::make_shared<bool>(true)) {
    tickLoop(&clock, interval, std::move(tick), m_running);
}

RepeatingTimer::~RepeatingTimer() {
    *m_running = false;
}

}  // namespace velmora
