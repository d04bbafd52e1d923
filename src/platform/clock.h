#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <limits>

class QObject;

namespace velmora {

// The one source of time for everything time-dependent: wall time for what is stored and shown,
// a monotonic sleep for waits that must not stretch or shrink when the wall clock is set.
// Tests hand in a clock they move by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // The current wall time, in UTC.
    virtual QDateTime now() const = 0;

    // Suspends the calling task for `duration` of monotonic time.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;

    // Calls `callback` on the calling thread after `duration` of monotonic time, unless `context`
    // is destroyed first, which leaves nothing behind: for time limits that mostly end early.
    virtual void callAfter(std::chrono::milliseconds duration, QObject* context,
                           std::function<void()> callback) = 0;
};

// The longest sleep a clock is asked for: the event loop's timers count milliseconds in a signed
// 32-bit integer. Callers clamp or refuse longer waits.
inline constexpr std::chrono::milliseconds longestClockSleep{std::numeric_limits<int>::max()};

// Wall time from the system, sleeps on the event loop's timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    void callAfter(std::chrono::milliseconds duration, QObject* context,
                   std::function<void()> callback) override;

    // One shared instance for callers that were given no clock of their own.
    static SystemClock& shared();
};

}  // namespace velmora
