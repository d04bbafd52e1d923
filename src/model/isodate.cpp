/*
 * Converts between QDateTime and fixed-width ISO 8601 text in whole seconds, using its own
 * calendar arithmetic. Formatting splits the time since 1970 into days and seconds of the day,
 * then turns the days into a date. Parsing checks the layout and each field, turns the date into
 * days and takes off the UTC offset. Both directions count years from March, which puts the leap
 * day at the end of the year.
 */
#include "model/isodate.h"

#include <cstdint>

namespace velmora {

namespace {

// Days since 1970-01-01 to a civil date and back (proleptic Gregorian calendar).
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Day 0 becomes 719468, counted from 1 March of year 0: era 4, day 135080 of the era, year 369,
// day 306 of the year, mp 10. That gives 1 January, and the year is 369 + 1600 + 1 = 1970.
CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down: day -1
    // belongs to era -1, not 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on day 146096 alone,
    // which would otherwise land in year 400 of an era that ends at 399.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

// The inverse of civilFromDays; constexpr so that the range limits in the parser are computed at
// compile time.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table.
unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

// Reads `count` decimal digits at `pos`; -1 when any of them is not a digit.
template <typename View>
int digits(View text, qsizetype pos, int count) {
    // The caller must have checked that the text reaches `pos + count`.
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = QChar(text[pos + i]).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace

void formatISO8601(const QDateTime& time, char (&buffer)[20]) {
    const std::int64_t msecs = time.toMSecsSinceEpoch();
    std::int64_t seconds = msecs / 1000;
    // Rounds down for times before 1970: -1 ms is second -1, not second 0.
    if (msecs % 1000 < 0)
        --seconds;
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    // Second -1 becomes second 86399 of day -1, which is 1969-12-31T23:59:59Z.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    // Written digit by digit: histories format hundreds of thousands of dates per save.
    auto put = [&buffer](int at, std::int64_t value, int width) {
        // Fills from the right, so short numbers get leading zeros: 7 in width 2 gives "07".
        for (int i = width - 1; i >= 0; --i, value /= 10)
            buffer[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, date.year, 4);
    buffer[4] = '-';
    put(5, date.month, 2);
    buffer[7] = '-';
    put(8, date.day, 2);
    buffer[10] = 'T';
    put(11, secondOfDay / 3600, 2);
    buffer[13] = ':';
    put(14, secondOfDay / 60 % 60, 2);
    buffer[16] = ':';
    put(17, secondOfDay % 60, 2);
    buffer[19] = 'Z';
}

QString formatISO8601(const QDateTime& time) {
    char buffer[20];
    formatISO8601(time, buffer);
    // The buffer has no terminating zero, so the length has to be passed.
    return QString::fromLatin1(buffer, 20);
}

namespace {

template <typename View>
std::optional<QDateTime> parseISO8601Text(View text) {
    // 20 characters is the form ending in Z, 25 the one ending in an offset like +02:00. This
    // check comes first because the indexing below relies on it.
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    const auto at = [&text](qsizetype i) { return QChar(text[i]).unicode(); };
    if (at(4) != u'-' || at(7) != u'-' || at(10) != u'T' || at(13) != u':' ||
        at(16) != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // A field with a non-digit is -1 and fails here. The month is tested before daysInMonth uses
    // it as an index.
    if (year < 0 || month < 1 || month > 12 || day < 1 ||
        day > static_cast<int>(daysInMonth(year, static_cast<unsigned>(month))) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;

    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (at(19) != u'Z')
            return std::nullopt;
    } else {
        const char16_t sign = at(19);
        const int offsetHours = digits(text, 20, 2);
        const int offsetMinutes = digits(text, 23, 2);
        if ((sign != u'+' && sign != u'-') || at(22) != u':' || offsetHours < 0 ||
            offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        // Local time is ahead of UTC for a plus sign, so the offset is subtracted below:
        // 01:00:00+02:00 is 7200 seconds less, 23:00:00Z the day before.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }

    const std::int64_t seconds =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second - offsetSeconds;
    // The offset can carry a date across a year boundary; only four-digit UTC years can be
    // written back in the same form.
    constexpr std::int64_t firstSecond = daysFromCivil(1, 1, 1) * 86400;
    // The first second that is too late: 9999-12-31T23:59:59-01:00 falls in year 10000 in UTC and
    // is refused.
    constexpr std::int64_t endSecond = daysFromCivil(10000, 1, 1) * 86400;
    if (seconds < firstSecond || seconds >= endSecond)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

}  // namespace

std::optional<QDateTime> parseISO8601(QStringView text) {
    return parseISO8601Text(text);
}

std::optional<QDateTime> parseISO8601(QLatin1StringView text) {
    return parseISO8601Text(text);
}

}  // namespace velmora
