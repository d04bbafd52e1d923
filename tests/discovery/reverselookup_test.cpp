#include "discovery/reverselookup.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace velmora {
namespace {

// A resolver whose answers the test lets through one address at a time; the others wait as a
// silent name server makes them wait.
class HeldResolver {
public:
    ReverseLookupBatch::Lookup lookup() {
        return [this](const QString& ip) -> std::optional<QString> {
            ++m_asked;
            m_release.acquire();
            if (ip.section(u'.', 3).toInt() % 10 == 9)
                return std::nullopt;  // no name known
            return QStringLiteral("host-") + ip.section(u'.', 3);
        };
    }
    void answer(int lookups) { m_release.release(lookups); }
    int asked() const { return m_asked; }

private:
    QSemaphore m_release;
    std::atomic<int> m_asked{0};
};

QStringList addresses(int count) {
    QStringList ips;
    for (int i = 1; i <= count; ++i)
        ips.append(QStringLiteral("10.1.0.%1").arg(i));
    return ips;
}

TEST(ReverseLookupBatch, RunsLookupsFarBeyondTheCoresAndStopsWaitingAtTheDeadline) {
    HeldResolver resolver;
    const QStringList ips = addresses(40);
    auto batch = ReverseLookupBatch::start(ips, resolver.lookup());
    // Every lookup waits at once: none holds up another.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolver.asked() == ips.size(); }, 10000));
    EXPECT_TRUE(batch->notLookedUp().isEmpty());

    const QMap<QString, QString> none = batch->waitForNames(QDeadlineTimer(20));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(batch->isFinished());

    // Answers after the deadline are the next scan's, each once.
    resolver.answer(ips.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch->isFinished(); }, 10000));
    const QMap<QString, QString> late = batch->takeLateNames();
    EXPECT_EQ(late.size(), ips.size() - 4);  // .9, .19, .29 and .39 have no name
    EXPECT_EQ(late.value(QStringLiteral("10.1.0.7")), QStringLiteral("host-7"));
    EXPECT_TRUE(batch->takeLateNames().isEmpty());
}

TEST(ReverseLookupBatch, AnswersWithinTheDeadlineAreTheScansAndNoneComeLate) {
    HeldResolver resolver;
    const QStringList ips = addresses(3);
    auto batch = ReverseLookupBatch::start(ips, resolver.lookup());
    EXPECT_TRUE(batch->takeLateNames().isEmpty());  // nothing is late before the wait
    resolver.answer(3);
    const QMap<QString, QString> names = batch->waitForNames(QDeadlineTimer(QDeadlineTimer::Forever));
    EXPECT_EQ(names, (QMap<QString, QString>{{QStringLiteral("10.1.0.1"), QStringLiteral("host-1")},
                                             {QStringLiteral("10.1.0.2"), QStringLiteral("host-2")},
                                             {QStringLiteral("10.1.0.3"), QStringLiteral("host-3")}}));
    EXPECT_TRUE(batch->isFinished());
    EXPECT_TRUE(batch->takeLateNames().isEmpty());
}

TEST(ReverseLookupBatch, LookupsNotBegunByTheDeadlineNeverRun) {
    HeldResolver resolver;
    // More addresses than the pool has threads: the rest queue behind the silent ones.
    const QStringList ips = addresses(ReverseLookupBatch::lookupThreads + 20);
    auto batch = ReverseLookupBatch::start(ips, resolver.lookup());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return resolver.asked() == ReverseLookupBatch::lookupThreads; }, 10000));
    batch->waitForNames(QDeadlineTimer(20));
    const QStringList skipped = batch->notLookedUp();
    EXPECT_EQ(skipped.size(), 20);

    resolver.answer(int(ips.size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch->isFinished(); }, 10000));
    EXPECT_EQ(resolver.asked(), ReverseLookupBatch::lookupThreads);
    const QMap<QString, QString> late = batch->takeLateNames();
    for (const QString& ip : skipped)
        EXPECT_FALSE(late.contains(ip)) << ip.toStdString();
}

}  // namespace
}  // namespace velmora
