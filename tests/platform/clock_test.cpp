/*
 * Checks that sleeping on a clock resumes a coroutine at the right moment, once with a hand-driven
 * clock and once with the system clock. Both tests run the same small coroutine, which sleeps and
 * then raises a counter, so the counter tells whether the sleeper has woken.
 */
#include "platform/clock.h"

#include "support/manualclock.h"
#include "support/runtask.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;

QCoro::Task<int> sleepThenCount(Clock& clock, std::chrono::milliseconds duration, int* woken) {
    co_await clock.sleep(duration);
    co_return ++*woken;
}

TEST(ManualClockTest, SleepersWakeOnlyWhenMonotonicTimePassesTheirDeadline) {
    test::ManualClock clock;
    const QDateTime start = clock.now();
    int woken = 0;
    // Runs only once runTask turns the event loop, when the coroutine is already asleep. The steps
    // of 1500 ms and 500 ms add up to exactly the 2 s deadline.
    QTimer::singleShot(0, [&] {
        clock.setNow(start.addDays(-1));  // setting the wall clock back wakes nobody
        EXPECT_EQ(clock.sleepers(), 1);
        clock.advance(1500ms);
        EXPECT_EQ(woken, 0);
        clock.advance(500ms);
    });
    EXPECT_EQ(test::runTask(sleepThenCount(clock, 2s, &woken)), 1);
    EXPECT_EQ(clock.now(), start.addDays(-1).addSecs(2));
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST(SystemClockTest, SleepsOnTheEventLoopAndGivesUtc) {
    EXPECT_EQ(SystemClock::shared().now().timeSpec(), Qt::UTC);
    QElapsedTimer elapsed;
    elapsed.start();
    int woken = 0;
    test::runTask(sleepThenCount(SystemClock::shared(), 20ms, &woken));
    EXPECT_EQ(woken, 1);
    // One millisecond less than asked leaves room for timer rounding.
    EXPECT_GE(elapsed.elapsed(), 19);
}

}  // namespace
}  // namespace velmora
