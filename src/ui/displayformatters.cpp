/*
 * Turns raw numbers and points in time into the short texts the interface shows. Durations and
 * rates are first cut to whole units within the signed 64-bit range, byte counts are capped to it,
 * and the size of the result picks the unit; a rate then takes the path of a byte count. Points in
 * time go through DateTimeFormatter, which derives its patterns from the locale once, at
 * construction, but asks the clock for each date part, so "Today" moves on at midnight without a
 * new formatter.
 */
#include "ui/displayformatters.h"

#include "platform/clock.h"
#include "ui/uitexts.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
// 2^63: the first double that no longer fits a signed 64-bit integer.
constexpr double int64Limit = 9223372036854775808.0;

// Whole units of a non-negative quantity, cut towards zero; converting a double outside the
// target range is undefined behaviour, so out-of-range values are brought in first.
std::int64_t wholeUnits(double value) {
    // NaN needs its own test: it compares false with everything, so it would pass both range
    // checks and reach the cast.
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= int64Limit)
        return int64Max;
    return static_cast<std::int64_t>(value);
}

QString part(std::int64_t number, char unit) {
    return QString::number(number) + QLatin1Char(unit);
}

struct ByteUnit {
    const char* name;
    int fractionDigits;
};

constexpr std::array<ByteUnit, 7> byteUnits = {{
    {nullptr, 0},  // bytes: "byte" or "bytes"
    {"KB", 0},
    {"MB", 1},
    {"GB", 2},
    {"TB", 2},
    {"PB", 2},
    {"EB", 2},
}};

// The locale's long date without its weekday and with abbreviated month names: Qt has no
// medium date style of its own ("dddd, MMMM d, yyyy" becomes "MMM d, yyyy").
QString mediumDatePattern(const QLocale& locale) {
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // The first alternative takes a leading weekday with the comma after it, the second a trailing
    // one with the comma before it. A day of the month, "d" or "dd", is too short to match: "dddd,
    // d MMMM yyyy" leaves "d MMMM yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[,.]?\\s*|\\s*[,]?\\s*d{3,4}"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return pattern.trimmed();
}

}  // namespace

QString formatDuration(double seconds) {
    const std::int64_t s = wholeUnits(seconds);
    if (s < 60)
        return part(s, 's');
    if (s < 3600)
        return part(s / 60, 'm');
    // The remainder of the larger unit gives the smaller one: 3725 s is 1 hour and 125 s left, so
    // "1h 2m".
    if (s < 86400)
        return part(s / 3600, 'h') + QLatin1Char(' ') + part(s % 3600 / 60, 'm');
    return part(s / 86400, 'd') + QLatin1Char(' ') + part(s % 86400 / 3600, 'h');
}

QString formatBytes(std::uint64_t bytes) {
    return formatBytes(bytes, QLocale());
}

QString formatBytes(std::uint64_t bytes, const QLocale& locale) {
    const std::uint64_t count = std::min<std::uint64_t>(bytes, int64Max);
    if (count < 1000)
        return QString::number(count) + QLatin1Char(' ') + uitexts::byteUnit(count == 1);

    // The smallest unit whose rounded figure stays below 1000: 999,999 bytes read "1 MB",
    // never "1,000 KB".
    double value = static_cast<double>(count);
    std::size_t unit = 0;
    double rounded = value;
    // Each pass divides the unrounded value, so rounding errors don't add up. 999,999 gives
    // 999.999, which rounds to 1000 KB, so a second pass makes it 1.0 MB. The first pass always
    // applies, as counts below 1000 have returned.
    do {
        ++unit;
        value /= 1000;
        const double scale = std::pow(10.0, byteUnits[unit].fractionDigits);
        rounded = std::round(value * scale) / scale;
    } while (rounded >= 1000 && unit + 1 < byteUnits.size());

    QString number = locale.toString(rounded, 'f', byteUnits[unit].fractionDigits);
    // Without this condition the zeros of a whole number would go too, and "500 KB" would read "5
    // KB".
    if (byteUnits[unit].fractionDigits > 0) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(locale.decimalPoint()))
            number.chop(locale.decimalPoint().size());
    }
    return number + QLatin1Char(' ') + QLatin1String(byteUnits[unit].name);
}

QString formatRate(double bytesPerSecond) {
    return formatBytes(static_cast<std::uint64_t>(wholeUnits(bytesPerSecond))) +
           QStringLiteral("/s");
}

// The patterns are read from m_locale, since the parameter has been moved from; this relies on
// m_locale being declared before them. The clock is held by reference and must outlive the
// formatter.
DateTimeFormatter::DateTimeFormatter(Style style, QLocale locale, QTimeZone zone,
                                     const Clock& clock)
    : m_style(style),
      m_locale(std::move(locale)),
      m_zone(std::move(zone)),
      m_clock(clock),
      m_datePattern(mediumDatePattern(m_locale)),
      m_timePattern(m_locale.timeFormat(QLocale::ShortFormat)) {}

QString DateTimeFormatter::format(const QDateTime& date) const {
    const QDateTime local = date.toTimeZone(m_zone);
    const QString time = m_locale.toString(local.time(), m_timePattern);
    if (m_style == Style::timeOnly)
        return time;
    QString day = relativeDay(local.date());
    if (day.isEmpty())
        day = m_locale.toString(local.date(), m_datePattern);
    return day + QStringLiteral(", ") + time;
}

QString DateTimeFormatter::relativeDay(const QDate& day) const {
    const QDate today = m_clock.now().toTimeZone(m_zone).date();
    // Calendar days count, not hours: at 00:05, a time ten minutes earlier is already -1.
    switch (today.daysTo(day)) {
        case 0:
            return uitexts::today();
        case -1:
            return uitexts::yesterday();
        case 1:
            return uitexts::tomorrow();
        default:
            return QString();
    }
}

const DateTimeFormatter& dateTimeFormatter() {
    static const DateTimeFormatter formatter(DateTimeFormatter::Style::dateAndTime, QLocale(),
                                             QTimeZone::systemTimeZone(), SystemClock::shared());
    return formatter;
}

const DateTimeFormatter& timeFormatter() {
    static const DateTimeFormatter formatter(DateTimeFormatter::Style::timeOnly, QLocale(),
                                             QTimeZone::systemTimeZone(), SystemClock::shared());
    return formatter;
}

}  // namespace velmora
