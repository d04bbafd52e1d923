#include "model/blockduration.h"

#include <QSet>

#include <algorithm>

namespace velmora {

namespace {

// The first moment at which the wall clock of `zone` reads `wall` on `day`.
std::optional<QDateTime> firstMomentAt(const QDate& day, const QTime& wall, const QTimeZone& zone) {
    if (!zone.isValid() || !day.isValid())
        return std::nullopt;
    // The wall time read as if it were UTC; a real moment lies one UTC offset away from it.
    const qint64 wallAsUtc = QDateTime(day, wall, Qt::UTC).toSecsSinceEpoch();
    constexpr qint64 hour = 3600;

    // Every offset in force around that day: a moment at `wall` must use one of them.
    QSet<int> offsets;
    for (qint64 probe = wallAsUtc - 36 * hour; probe <= wallAsUtc + 36 * hour; probe += hour)
        offsets.insert(zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(probe, Qt::UTC)));

    std::optional<qint64> earliest;
    for (int offset : offsets) {
        const qint64 candidate = wallAsUtc - offset;
        if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(candidate, Qt::UTC)) == offset)
            earliest = std::min(earliest.value_or(candidate), candidate);
    }
    if (earliest)
        return QDateTime::fromSecsSinceEpoch(*earliest, Qt::UTC);

    // The clock skips `wall` that day: the first time that exists after the gap is the moment
    // the clock jumps.
    const QTimeZone::OffsetData jump =
        zone.nextTransition(QDateTime::fromSecsSinceEpoch(wallAsUtc - 36 * hour, Qt::UTC));
    if (!jump.atUtc.isValid() || jump.atUtc.toSecsSinceEpoch() > wallAsUtc + 36 * hour)
        return std::nullopt;
    return jump.atUtc.toUTC();
}

}  // namespace

std::optional<QDateTime> expiryDate(BlockDuration duration, const QDateTime& now,
                                    const QTimeZone& zone) {
    switch (duration) {
        case BlockDuration::minutes15:
            return now.addSecs(900);
        case BlockDuration::minutes30:
            return now.addSecs(1800);
        case BlockDuration::hour1:
            return now.addSecs(3600);
        case BlockDuration::hours2:
            return now.addSecs(7200);
        case BlockDuration::hours4:
            return now.addSecs(14400);
        case BlockDuration::untilMorning: {
            const QDate tomorrow = now.toTimeZone(zone).date().addDays(1);
            return firstMomentAt(tomorrow, QTime(7, 0), zone);
        }
        case BlockDuration::permanent:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace velmora
