#pragma once

#include "platform/clock.h"
#include "platform/interfacecounters.h"

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <chrono>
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
// removed. Between writes they are kept here: every write makes the settings rewrite and flush
// their whole file, which a sample every few seconds would do all day. They are written about
// once a minute, when the day changes, on storeTotals() and when the meter goes, so a program
// that is killed loses at most the last minute's count. Main thread only.
class UsageMeter {
public:
    // How long counted traffic may wait in memory before it is written.
    static constexpr std::chrono::seconds storeInterval{60};

    explicit UsageMeter(Clock& clock = SystemClock::shared(),
                        ByteCounterSource counters = interfaceByteCounters);
    ~UsageMeter();
    UsageMeter(const UsageMeter&) = delete;
    UsageMeter& operator=(const UsageMeter&) = delete;

    // Reads the interface's counters and returns the updated snapshot. When the counters
    // cannot be read nothing changes, so the next good sample averages over the whole gap.
    UsageSnapshot sample(const QString& interface);

    const UsageSnapshot& snapshot() const { return m_snapshot; }

    // Writes today's totals when they changed since they were last written: for the program's
    // end, which need not wait for the meter to go.
    void storeTotals();

private:
    struct Reading {
        QString interface;
        ByteCounters counters;
        QDateTime at;
    };

    std::uint64_t storedTotal(const QString& key);
    // The totals in the snapshot become `day`'s, from what is stored for it.
    void startDay(const QString& day);
    // Writes the totals when they changed and were last written a minute or more before `now`.
    void storeWhenDue(const QDateTime& now);

    Clock& m_clock;
    ByteCounterSource m_counters;
    QSettings m_settings;
    std::optional<Reading> m_last;
    UsageSnapshot m_snapshot;
    // The day key (usageDayKey()) the snapshot's today totals belong to.
    QString m_day;
    // The today totals changed since they were last written.
    bool m_unstored = false;
    // When they were last written, or the meter made.
    QDateTime m_storedAt;
};

}  // namespace velmora
