#pragma once

#include "platform/clock.h"

#include <QObject>

#include <chrono>

namespace velmora::test {

// A clock that stands still until the test moves it. Sleepers wake when `advance` carries the
// monotonic time past their deadline; moving only the wall time (`setNow`) wakes nobody, just as
// setting the system clock does not end a monotonic sleep.
class ManualClock : public QObject, public Clock {
    Q_OBJECT
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

    // Moves wall and monotonic time forward together.
    void advance(std::chrono::milliseconds step);
    // Sets the wall time alone, forwards or backwards.
    void setNow(const QDateTime& now) { m_now = now.toUTC(); }

    std::chrono::milliseconds monotonic() const { return m_monotonic; }
    int sleepers() const { return m_sleepers; }

Q_SIGNALS:
    void advanced();

private:
    QDateTime m_now;
    std::chrono::milliseconds m_monotonic{0};
    int m_sleepers = 0;
};

}  // namespace velmora::test
