/*
 * Keeps test time that advance() moves by hand, resuming coroutines and running callbacks whose
 * deadline has come. Both wait in lists ordered by nothing but arrival, and are sorted by
 * monotonic deadline when due. The running clock drives the same advance() from a Qt timer.
 */
#include "support/manualclock.h"

#include <algorithm>

namespace velmora::test {

struct ManualClock::SleepAwaiter {
    ManualClock* clock;
    std::chrono::milliseconds deadline;

    // A deadline already reached, as with a zero sleep, continues without suspending.
    bool await_ready() const noexcept { return clock->m_monotonic >= deadline; }
    void await_suspend(std::coroutine_handle<> handle) {
        clock->m_sleepers.push_back({deadline, handle});
    }
    void await_resume() const noexcept {}
};

ManualClock::ManualClock(QDateTime start) : m_now(start.toUTC()) {}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration) {
    if (m_passesSleeps) {
        m_passedSleeps.push_back(duration);
        advance(duration);
        co_return;
    }
    // Named first: g++ 12 destroys a braced aggregate built inside a co_await expression twice.
    SleepAwaiter untilDeadline{this, m_monotonic + duration};
    co_await untilDeadline;
}

void ManualClock::advance(std::chrono::milliseconds step) {
    m_monotonic += step;
    m_now = m_now.addMSecs(step.count());
    // Due sleepers leave the list before any is resumed, since a resumed coroutine may sleep again
    // and add to it.
    std::vector<Sleeper> due;
    std::erase_if(m_sleepers, [&](const Sleeper& sleeper) {
        if (sleeper.deadline > m_monotonic)
            return false;
        due.push_back(sleeper);
        return true;
    });
    std::stable_sort(due.begin(), due.end(),
                     [](const Sleeper& a, const Sleeper& b) { return a.deadline < b.deadline; });
    // Each sees the final time: after a 10 s step, sleepers due at 3 s and 7 s both read 10 s.
    for (const Sleeper& sleeper : due)
        sleeper.handle.resume();

    // Gathered after the sleepers ran, so a zero-delay callback they add still runs in this step.
    std::vector<Callback> dueCalls;
    std::erase_if(m_callbacks, [&](Callback& callback) {
        if (callback.deadline > m_monotonic)
            return false;
        dueCalls.push_back(std::move(callback));
        return true;
    });
    std::stable_sort(dueCalls.begin(), dueCalls.end(),
                     [](const Callback& a, const Callback& b) { return a.deadline < b.deadline; });
    for (const Callback& callback : dueCalls) {
        if (callback.context)
            callback.call();
    }
}

void ManualClock::callAfter(std::chrono::milliseconds duration, QObject* context,
                            std::function<void()> callback) {
    m_callbacks.push_back({m_monotonic + duration, context, std::move(callback)});
}

RunningClock::RunningClock(ManualClock& clock, int pace) {
    m_since.start();
    QObject::connect(&m_timer, &QTimer::timeout, [this, &clock, pace] {
        // Scales the real time since the last tick, so late ticks lose nothing: 12 ms at pace 100
        // advances 1200 ms.
        clock.advance(std::chrono::milliseconds(m_since.restart() * pace));
    });
    m_timer.start(5);
}

}  // namespace velmora::test
