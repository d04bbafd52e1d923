#pragma once

#include "platform/blockingclock.h"
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <vector>

namespace velmora::test {

// A clock that stands still until the test moves it. Sleepers wake, inside `advance`, when the
// monotonic time passes their deadline; moving only the wall time (`setNow`) wakes nobody, just
// as setting the system clock does not end a monotonic sleep.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    // Called inside `advance` once due, in deadline order after the sleepers; not counted among
    // them.
    void callAfter(std::chrono::milliseconds duration, QObject* context,
                   std::function<void()> callback) override;

    // Moves wall and monotonic time forward together and wakes the sleepers that are due, in
    // deadline order, before returning.
    void advance(std::chrono::milliseconds step);
    // Sets the wall time alone, forwards or backwards.
    void setNow(const QDateTime& now) { m_now = now.toUTC(); }

    std::chrono::milliseconds monotonic() const { return m_monotonic; }
    int sleepers() const { return static_cast<int>(m_sleepers.size()); }

    // From now on every sleep passes at once: the clock moves forward by its length (waking the
    // sleepers due by then) and the length is recorded. For code whose pauses are not what the
    // test is about.
    void passSleeps() { m_passesSleeps = true; }
    const std::vector<std::chrono::milliseconds>& passedSleeps() const { return m_passedSleeps; }

private:
    struct Sleeper {
        std::chrono::milliseconds deadline;
        std::coroutine_handle<> handle;
    };
    struct SleepAwaiter;

    struct Callback {
        std::chrono::milliseconds deadline;
        QPointer<QObject> context;
        std::function<void()> call;
    };

    QDateTime m_now;
    std::chrono::milliseconds m_monotonic{0};
    std::vector<Sleeper> m_sleepers;
    std::vector<Callback> m_callbacks;
    bool m_passesSleeps = false;
    std::vector<std::chrono::milliseconds> m_passedSleeps;
};

// Moves a manual clock along with real time, `pace` times as fast, while it lives: for waits of
// the code under test that meet real work elsewhere (another program's hold on a file).
class RunningClock {
public:
    explicit RunningClock(ManualClock& clock, int pace = 1);
    RunningClock(const RunningClock&) = delete;
    RunningClock& operator=(const RunningClock&) = delete;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};

// A steady clock for blocking code that stands still except while that code sleeps: each sleep
// moves it on by the time asked and returns at once.
class ManualBlockingClock final : public BlockingClock {
public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::time_point(m_elapsed);
    }
    void sleep(std::chrono::milliseconds duration) override { m_elapsed += duration; }

    std::chrono::milliseconds elapsed() const { return m_elapsed; }

private:
    std::chrono::milliseconds m_elapsed{0};
};

}  // namespace velmora::test
