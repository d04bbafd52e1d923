#include "discovery/usagemeter.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

constexpr std::uint64_t largestCount = std::numeric_limits<std::uint64_t>::max();
constexpr double twoToThe64 = 18446744073709551616.0;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > largestCount - a ? largestCount : a + b;
}

// A counter that went down (interface reset, wrap) counts as no traffic.
std::uint64_t growth(std::uint64_t now, std::uint64_t before) {
    return now >= before ? now - before : 0;
}

// The largest count stored as a double rounds up to 2^64, which reads back as unusable; the
// largest double below 2^64 keeps a saturated total saturated.
double storableTotal(std::uint64_t total) {
    return std::min(double(total), std::nextafter(twoToThe64, 0.0));
}

}  // namespace

QString usageDayKey(const QDateTime& moment) {
    return QLatin1String("usage.") + moment.toLocalTime().date().toString(u"yyyy-MM-dd");
}

UsageMeter::UsageMeter(Clock& clock, ByteCounterSource counters)
    : m_clock(clock), m_counters(std::move(counters)), m_storedAt(m_clock.now()) {
    startDay(usageDayKey(m_storedAt));
}

UsageMeter::~UsageMeter() {
    storeTotals();
}

std::uint64_t UsageMeter::storedTotal(const QString& key) {
    bool ok = false;
    const double value = m_settings.value(key).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value >= twoToThe64)
        return 0;
    return std::uint64_t(value);  // a fraction is cut off
}

void UsageMeter::startDay(const QString& day) {
    m_day = day;
    m_snapshot.downloadedToday = storedTotal(day + QLatin1String(".rx"));
    m_snapshot.uploadedToday = storedTotal(day + QLatin1String(".tx"));
}

void UsageMeter::storeTotals() {
    if (!m_unstored)
        return;
    m_unstored = false;
    m_storedAt = m_clock.now();
    m_settings.setValue(m_day + QLatin1String(".rx"), storableTotal(m_snapshot.downloadedToday));
    m_settings.setValue(m_day + QLatin1String(".tx"), storableTotal(m_snapshot.uploadedToday));
}

UsageSnapshot UsageMeter::sample(const QString& interface) {
    const auto counters = m_counters(interface);
    const QDateTime now = m_clock.now();
    if (!counters) {
        // What was counted before is not held back while the counters cannot be read.
        storeWhenDue(now);
        return m_snapshot;
    }

    // Counters of another interface are not comparable: a change of interface starts afresh.
    if (m_last && m_last->interface == interface) {
        const std::uint64_t received = growth(counters->received, m_last->counters.received);
        const std::uint64_t sent = growth(counters->sent, m_last->counters.sent);
        m_snapshot.downloadedSinceLaunch = saturatingAdd(m_snapshot.downloadedSinceLaunch, received);
        m_snapshot.uploadedSinceLaunch = saturatingAdd(m_snapshot.uploadedSinceLaunch, sent);

        // A clock set back, or two samples in the same instant, must not divide by zero.
        const double elapsed = std::max(0.001, double(m_last->at.msecsTo(now)) / 1000.0);
        m_snapshot.downloadRate = double(received) / elapsed;
        m_snapshot.uploadRate = double(sent) / elapsed;

        // The whole interval counts for the day it ends in. The day that ended keeps what was
        // counted for it, and the new one is written at once.
        const QString day = usageDayKey(now);
        const bool newDay = day != m_day;
        if (newDay) {
            storeTotals();
            startDay(day);
        }
        m_snapshot.downloadedToday = saturatingAdd(m_snapshot.downloadedToday, received);
        m_snapshot.uploadedToday = saturatingAdd(m_snapshot.uploadedToday, sent);
        m_unstored = m_unstored || received > 0 || sent > 0;
        if (newDay)
            storeTotals();
    } else if (m_last) {
        m_snapshot.downloadRate = 0;
        m_snapshot.uploadRate = 0;
    }
    m_last = Reading{interface, *counters, now};
    storeWhenDue(now);
    return m_snapshot;
}

void UsageMeter::storeWhenDue(const QDateTime& now) {
    // A clock set back counts as due, rather than holding the totals back until it caught up.
    if (m_storedAt.msecsTo(now) >= std::chrono::milliseconds(storeInterval).count() ||
        now < m_storedAt)
        storeTotals();
}

}  // namespace velmora
