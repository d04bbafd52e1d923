#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>

namespace velmora {

class Clock;

// Seconds as at most its two largest units, cut and never rounded: "59s", "1h 0m", "11d 13h".
// Negative and not-a-number values read as 0, anything from 2^63 on as 2^63 − 1 seconds.
QString formatDuration(double seconds);
// A byte count in decimal units (1 KB = 1000 bytes) with the precision of the unit: whole bytes
// and KB, one fraction digit for MB, two from GB on; trailing fraction zeros are dropped. Counts
// beyond the signed 64-bit range read as its largest value.
QString formatBytes(std::uint64_t bytes);
QString formatBytes(std::uint64_t bytes, const QLocale& locale);
// Bytes per second, cut to whole bytes, as formatBytes followed by "/s".
QString formatRate(double bytesPerSecond);

// Writes points in time in the user's locale and time zone. With a date part it is the medium
// date ("Jun 1, 2025") and the short time, the date replaced by "Today", "Yesterday" or
// "Tomorrow" for those calendar days in the zone, judged against the clock's now.
class DateTimeFormatter {
public:
    enum class Style { dateAndTime, timeOnly };

    DateTimeFormatter(Style style, QLocale locale, QTimeZone zone, const Clock& clock);

    QString format(const QDateTime& date) const;

private:
    QString relativeDay(const QDate& day) const;

    Style m_style;
    QLocale m_locale;
    QTimeZone m_zone;
    const Clock& m_clock;
    QString m_datePattern;
    QString m_timePattern;
};

// The process's shared formatters: the user's locale and zone, the system clock; built on first
// use and never changed.
const DateTimeFormatter& dateTimeFormatter();
const DateTimeFormatter& timeFormatter();

}  // namespace velmora
