/*
 * Pins the exact texts shown for durations, byte counts, rates and dates, mostly as tables of an
 * input and its expected text. The number formatters are taken to their edges, where negative,
 * infinite, oversized or not-a-number input must still give a readable text. The byte tests pass
 * in a locale, and the date tests also a time zone and a clock set by hand, so those results don't
 * depend on the machine's settings or the day of the run.
 */
#include "ui/displayformatters.h"

#include "support/manualclock.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora::test {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// The first value too large for a signed 64-bit integer, and one that a double holds exactly.
constexpr double twoTo63 = 9223372036854775808.0;

// The rest is cut, not rounded: 1,000,000 s is 11 days with 49,600 s over, which is 13 whole
// hours, and the remaining 2,800 s are dropped.
TEST(FormatDuration, CutsToTheTwoLargestUnits) {
    // From 2^63 upwards the text stays that of the largest signed 64-bit count:
    // 9223372036854775807 s is 106751991167300 days and 15 hours.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0s"},
        {-5, "0s"},
        {notANumber, "0s"},
        {-infinity, "0s"},
        {59.9, "59s"},
        {60, "1m"},
        {3599, "59m"},
        {3600, "1h 0m"},
        {3661, "1h 1m"},
        {86399, "23h 59m"},
        {86400, "1d 0h"},
        {86400 + 3600 + 60 + 1, "1d 1h"},
        {172800, "2d 0h"},
        {1'000'000, "11d 13h"},
        {infinity, "106751991167300d 15h"},
        {twoTo63, "106751991167300d 15h"},
        {1e300, "106751991167300d 15h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatDuration(c.seconds), QString::fromUtf8(c.text));
    }
}

// KB are whole, MB have at most one decimal, larger units at most two. The unit is chosen after
// rounding: 999,960,000 bytes are 999.96 MB, which would round to 1,000 MB and so become 1 GB.
TEST(FormatBytes, DecimalUnitsWithTheirPrecision) {
    // Counts above the signed 64-bit maximum are shown as that maximum, hence 9.22 EB twice at the
    // end.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {12'000, "12 KB"},
        {999'499, "999 KB"},
        // Rounding to a whole 1,000 KB moves to the next unit.
        {999'999, "1 MB"},
        // Fraction zeros are dropped.
        {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},
        {999'960'000, "1 GB"},
        {2'350'000'000, "2.35 GB"},
        {2'000'000'000, "2 GB"},
        {1'234'567'890'123, "1.23 TB"},
        {9'223'372'036'854'775'807ULL, "9.22 EB"},
        {std::numeric_limits<std::uint64_t>::max(), "9.22 EB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatBytes(c.bytes, QLocale(QLocale::English, QLocale::UnitedStates)),
                  QString::fromUtf8(c.text));
    }
}

TEST(FormatBytes, UsesTheLocalesDecimalSeparator) {
    EXPECT_EQ(formatBytes(1'500'000, QLocale(QLocale::German, QLocale::Germany)), "1,5 MB");
}

// The fraction goes before the unit is chosen: 999.9 gives 999 bytes/s, not 1 KB/s. Negative rates
// and NaN count as zero.
TEST(FormatRate, CutsToWholeBytesPerSecond) {
    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {0, "0 bytes/s"},        {-1, "0 bytes/s"},      {notANumber, "0 bytes/s"},
        {999.9, "999 bytes/s"},  {12'000, "12 KB/s"},    {1'500'000, "1.5 MB/s"},
        {infinity, "9.22 EB/s"}, {twoTo63, "9.22 EB/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(formatRate(c.rate), QString::fromUtf8(c.text));
    }
}

TEST(DateTimeFormatter, NamesDaysRelativeToTodayInTheUsersZone) {
    // 2025-06-01 01:30 UTC is still May 31 in New York.
    ManualClock clock(QDateTime(QDate(2025, 6, 1), QTime(1, 30), Qt::UTC));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone newYork("America/New_York");
    const DateTimeFormatter dates(DateTimeFormatter::Style::dateAndTime, english, newYork, clock);
    const DateTimeFormatter times(DateTimeFormatter::Style::timeOnly, english, newYork, clock);

    // Inputs are written in UTC and shown in New York, four hours behind at this time of year:
    // 16:05 becomes 12:05 PM.
    const auto utc = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2025, month, day), QTime(hour, minute), Qt::UTC);
    };
    // Today is May 31 in New York, which ends at 04:00 UTC on June 1. So 03:59 is still today and
    // 04:00 already tomorrow; two days back, the date is written out.
    const struct {
        QDateTime date;
        const char* text;
    } cases[] = {
        {utc(5, 31, 16, 5), "Today, 12:05 PM"},
        {utc(6, 1, 3, 59), "Today, 11:59 PM"},
        {utc(6, 1, 4, 0), "Tomorrow, 12:00 AM"},
        {utc(5, 31, 3, 59), "Yesterday, 11:59 PM"},
        {utc(5, 30, 3, 59), "May 29, 2025, 11:59 PM"},
        {utc(4, 30, 16, 0), "Apr 30, 2025, 12:00 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(dates.format(c.date), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(times.format(utc(5, 31, 16, 5)), "12:05 PM");
}

TEST(DateTimeFormatter, MediumDateFollowsTheLocale) {
    ManualClock clock(QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC));
    // The date lies months before the clock's day, so no relative word replaces it and the
    // locale's own order, month name and 24-hour time show.
    const DateTimeFormatter german(DateTimeFormatter::Style::dateAndTime,
                                   QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc(),
                                   clock);
    EXPECT_EQ(german.format(QDateTime(QDate(2025, 3, 9), QTime(14, 7), Qt::UTC)),
              "9. März 2025, 14:07");
}

}  // namespace
}  // namespace velmora::test
