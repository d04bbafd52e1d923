#include "platform/clock.h"

#include <QCoroTimer>
#include <QTimer>

namespace velmora {

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration) {
    // Qt's precise timers run on CLOCK_MONOTONIC, so a wall-clock change does not affect them.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

void SystemClock::callAfter(std::chrono::milliseconds duration, QObject* context,
                            std::function<void()> callback) {
    QTimer::singleShot(duration, Qt::PreciseTimer, context, std::move(callback));
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

}  // namespace velmora
