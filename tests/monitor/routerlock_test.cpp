/*
 * Checks that RouterLock serves waiting coroutines in the order they asked and passes ownership
 * straight from one to the next. Each takeTurn call queues if the lock is held, records its name
 * once served, then releases to the next.
 */
#include "monitor/routerlock.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// `name` is taken by value because the caller's temporary is gone by the time a queued turn
// resumes.
QCoro::Task<> takeTurn(RouterLock& lock, QStringList& order, QString name) {
    co_await lock.acquire();
    order.append(name);
    lock.release();
}

TEST(RouterLock, WaitersGetTheLockInTheOrderTheyAskedAndTheLastOneFreesIt) {
    RouterLock lock;
    QStringList order;
    takeTurn(lock, order, QStringLiteral("first"));
    EXPECT_EQ(order, QStringList{QStringLiteral("first")});
    EXPECT_FALSE(lock.isHeld());

    // The test holds the lock itself, so the three turns below must queue.
    QCoro::waitFor(lock.acquire());
    takeTurn(lock, order, QStringLiteral("a"));
    takeTurn(lock, order, QStringLiteral("b"));
    takeTurn(lock, order, QStringLiteral("c"));
    EXPECT_EQ(lock.waiting(), 3);

    lock.release();
    // Handed over, not freed: nobody can take it before "a" runs.
    EXPECT_TRUE(lock.isHeld());
    EXPECT_EQ(lock.waiting(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, 5000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("a"), QStringLiteral("b"),
                                  QStringLiteral("c")}));
    EXPECT_FALSE(lock.isHeld());
    EXPECT_EQ(lock.waiting(), 0);
}

}  // namespace
}  // namespace velmora
