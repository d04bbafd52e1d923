#include "support/manualclock.h"

#include <QCoroSignal>

namespace velmora::test {

ManualClock::ManualClock(QDateTime start) : m_now(start.toUTC()) {}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration) {
    const auto deadline = m_monotonic + duration;
    ++m_sleepers;
    while (m_monotonic < deadline)
        co_await qCoro(this, &ManualClock::advanced);
    --m_sleepers;
}

void ManualClock::advance(std::chrono::milliseconds step) {
    m_monotonic += step;
    m_now = m_now.addMSecs(step.count());
    Q_EMIT advanced();
}

}  // namespace velmora::test
