#pragma once

#include "platform/clock.h"
#include "platform/interfacecounters.h"

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

// This computer's own traffic on the current network's interface.
struct UsageSnapshot {
    std::uint64_t downloadedSinceLaunch = 0;
    std::uint64_t uploadedSinceLaunch = 0;
    std::uint64_t downloadedToday = 0;
    std::uint64_t uploadedToday = 0;
    double downloadRate = 0;  // bytes per second over the last sampling interval
    double uploadRate = 0;

    bool operator==(const UsageSnapshot&) const = default;
};

// "usage." and the local calendar day of `moment` as yyyy-MM-dd; the settings keys of that
// day's totals add ".rx" (received) or ".tx" (sent).
QString usageDayKey(const QDateTime& moment);

// Samples an interface's byte counters and keeps totals since it was made and per calendar day.
// The daily totals live in the settings ("usage.<day>.rx" / ".tx", doubles) and are never
// removed. Main thread only.
class UsageMeter {
public:
    explicit UsageMeter(Clock& clock = SystemClock::shared(),
                        ByteCounterSource counters = interfaceByteCounters);

    // Reads the interface's counters and returns the updated snapshot. When the counters
    // cannot be read nothing changes, so the next good sample averages over the whole gap.
    UsageSnapshot sample(const QString& interface);

    const UsageSnapshot& snapshot() const { return m_snapshot; }

private:
    struct Reading {
        QString interface;
        ByteCounters counters;
        QDateTime at;
    };

    std::uint64_t storedTotal(const QString& key);

    Clock& m_clock;
    ByteCounterSource m_counters;
    QSettings m_settings;
    std::optional<Reading> m_last;
    UsageSnapshot m_snapshot;
};

}  // namespace velmora
