/*
 * Feeds a usage meter interface counters set by hand and a clock moved by hand, then checks its
 * snapshots and the totals it leaves in QSettings. A typical test sets `counters`, moves `clock`,
 * calls sample() and compares the result. The first good sample of an interface only sets the
 * reference, so tests take one before they expect any bytes. Totals are read from the settings
 * when a meter is made, grow in memory, and reach the settings at a minute mark, a day change,
 * storeTotals() or the meter's end.
 */
#include "discovery/usagemeter.h"

#include "support/manualclock.h"
#include "support/temphome.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Cannot be held exactly by a double: converted to one it rounds up to 2^64, which matters to the
// saturation test.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Built from local wall time and then turned to UTC, so the calendar day comes out the same in
// whatever zone the tests run.
QDateTime localTime(int hour, int minute, int second, int day = 1) {
    return QDateTime(QDate(2025, 6, day), QTime(hour, minute, second), Qt::LocalTime).toUTC();
}

// Meters made here read `counters` and `clock` through the fixture, so changing a member between
// two samples is enough to change what the next sample sees.
class UsageMeterTest : public test::TempHomeTest {
protected:
    // The interface counters the meter will read next; none when they cannot be read.
    std::optional<ByteCounters> counters = ByteCounters{0, 0};
    // The interface names the meter asked for, in order of the calls.
    QStringList askedFor;
    // Noon leaves twelve hours to either midnight, so tests that advance by seconds or minutes
    // stay within one day.
    test::ManualClock clock{localTime(12, 0, 0)};

    // May be called again while an earlier meter lives; the new one starts from the stored totals,
    // as a new launch would.
    UsageMeter makeMeter() {
        return UsageMeter(clock, [this](const QString& interface) {
            askedFor.append(interface);
            return counters;
        });
    }

    // Has to run before makeMeter() for a total the meter should start from, because today's
    // totals are already in its first snapshot.
    static void store(const QString& key, const QVariant& value) { QSettings().setValue(key, value); }
    // A missing key reads as 0.0, so a zero here does not tell whether anything was written.
    static double stored(const QString& key) { return QSettings().value(key).toDouble(); }
    static QString today() { return QStringLiteral("usage.2025-06-01"); }
};

// The key changes at local midnight: the first and last second of 1 June share one, and the second
// after that gets the next.
TEST_F(UsageMeterTest, DayKeyUsesTheLocalCalendarDay) {
    EXPECT_EQ(usageDayKey(localTime(0, 0, 0)), "usage.2025-06-01");
    EXPECT_EQ(usageDayKey(localTime(23, 59, 59)), "usage.2025-06-01");
    EXPECT_EQ(usageDayKey(localTime(0, 0, 0, 2)), "usage.2025-06-02");
}

TEST_F(UsageMeterTest, FirstSampleOnlyShowsTodaysStoredTotals) {
    store(today() + ".rx", 1000.0);
    store(today() + ".tx", 2000.0);
    UsageMeter meter = makeMeter();
    counters = ByteCounters{5'000'000, 7'000'000};
    // The fields are bytes received and sent since launch, the same for today, then the two rates.
    // The millions already on the counters predate the meter and are not added.
    EXPECT_EQ(meter.sample("eth0"), (UsageSnapshot{0, 0, 1000, 2000, 0, 0}));
    EXPECT_EQ(askedFor, QStringList{"eth0"});
    EXPECT_EQ(stored(today() + ".rx"), 1000.0);
}

TEST_F(UsageMeterTest, MeasuresRatesAndAddsToBothTotals) {
    store(today() + ".rx", 1000.0);
    {
        UsageMeter meter = makeMeter();
        counters = ByteCounters{10'000, 500};
        meter.sample("eth0");

        clock.advance(3s);
        // 3,010,000 - 10,000 is 3,000,000 bytes in 3 s, so 1,000,000 a second; 30,500 - 500 is
        // 30,000, so 10,000 a second.
        counters = ByteCounters{3'010'000, 30'500};
        EXPECT_EQ(meter.sample("eth0"), (UsageSnapshot{3'000'000, 30'000, 3'001'000, 30'000,
                                                       1'000'000.0, 10'000.0}));
        // Kept in memory until a minute has passed or the meter goes.
        EXPECT_EQ(stored(today() + ".rx"), 1000.0);
        // Asks contains() since stored() would give 0 for an absent key too.
        EXPECT_FALSE(QSettings().contains(today() + ".tx"));
    }
    // Leaving the block destroyed the meter, which wrote the totals after only 3 s.
    EXPECT_EQ(stored(today() + ".rx"), 3'001'000.0);
    EXPECT_EQ(stored(today() + ".tx"), 30'000.0);

    // The next launch starts from what is stored; a meter that counted nothing writes nothing,
    // not even the total it read with its fraction cut.
    store(today() + ".rx", 12.9);
    {
        UsageMeter next = makeMeter();
        EXPECT_EQ(next.snapshot().downloadedToday, 12u);
        EXPECT_EQ(next.snapshot().downloadedSinceLaunch, 0u);
        // The counters still stand where the first meter left them, so the two samples differ by
        // nothing.
        next.sample("eth0");
        clock.advance(3s);
        next.sample("eth0");
    }
    EXPECT_EQ(QSettings().value(today() + ".rx"), QVariant(12.9));
}

// Samples come every 3 s; each write makes the settings rewrite their whole file.
TEST_F(UsageMeterTest, TotalsAreWrittenOnceAMinuteSoAKilledProgramLosesAtMostThatMinute) {
    store(today() + ".rx", 1000.0);
    UsageMeter meter = makeMeter();
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    counters = ByteCounters{received, sent};
    meter.sample("eth0");
    // What the settings should hold at each step; it moves only at seconds 60 and 120.
    double writtenRx = 1000;
    double writtenTx = 0;
    for (int second = 3; second <= 150; second += 3) {
        SCOPED_TRACE(second);
        clock.advance(3s);
        received += 300;
        sent += 30;
        // The counters cannot be read at the second minute mark: that write is not put off.
        counters = second == 120 ? std::nullopt : std::optional(ByteCounters{received, sent});
        // At second 120 this returns the last good snapshot, whose totals are the ones written.
        const UsageSnapshot snapshot = meter.sample("eth0");
        if (second % 60 == 0) {
            writtenRx = double(snapshot.downloadedToday);
            writtenTx = double(snapshot.uploadedToday);
        }
        EXPECT_EQ(stored(today() + ".rx"), writtenRx);
        EXPECT_EQ(stored(today() + ".tx"), writtenTx);
    }
    // 120 s make 40 steps, but the 40th could not be read, so 39 * 300 = 11,700 bytes were written
    // on top of 1,000. The sample at 123 s then counts 600 at once, and no bytes are missing from
    // the total below.
    EXPECT_EQ(writtenRx, 1000.0 + 39 * 300);
    EXPECT_EQ(meter.snapshot().downloadedToday, 1000u + 50 * 300);

    // Killed now, the next launch starts from the last minute's totals.
    EXPECT_EQ(makeMeter().snapshot().downloadedToday, std::uint64_t(writtenRx));

    // The program's end writes the rest at once.
    meter.storeTotals();
    EXPECT_EQ(stored(today() + ".rx"), 1000.0 + 50 * 300);
    EXPECT_EQ(stored(today() + ".tx"), 50.0 * 30);
}

// Each direction is judged by itself, so a drop in one does not discard the other.
TEST_F(UsageMeterTest, DroppedCounterCountsAsNothingAndBecomesTheReference) {
    UsageMeter meter = makeMeter();
    counters = ByteCounters{9'000, 1'000};
    meter.sample("eth0");
    clock.advance(2s);
    // Received fell from 9,000 to 4,000 and counts as 0, where an unsigned subtraction would wrap
    // to a huge number. Sent rose by 2,000 in 2 s, which gives 1,000 a second.
    counters = ByteCounters{4'000, 3'000};
    UsageSnapshot snapshot = meter.sample("eth0");
    EXPECT_EQ(snapshot.downloadedSinceLaunch, 0u);
    EXPECT_EQ(snapshot.downloadRate, 0.0);
    EXPECT_EQ(snapshot.uploadedSinceLaunch, 2'000u);
    EXPECT_EQ(snapshot.uploadRate, 1'000.0);

    clock.advance(2s);
    // 2,000 more than the dropped value of 4,000, though still below the earlier 9,000.
    counters = ByteCounters{6'000, 3'000};
    snapshot = meter.sample("eth0");
    EXPECT_EQ(snapshot.downloadedSinceLaunch, 2'000u);
    EXPECT_EQ(snapshot.downloadedToday, 2'000u);
}

TEST_F(UsageMeterTest, ElapsedTimeIsAtLeastOneMillisecond) {
    UsageMeter meter = makeMeter();
    meter.sample("eth0");
    // 5 bytes over the least interval of 1 ms are 5,000 a second; without that floor the rate
    // would divide by zero.
    counters = ByteCounters{5, 7};
    UsageSnapshot snapshot = meter.sample("eth0");  // same instant
    EXPECT_EQ(snapshot.downloadRate, 5'000.0);
    EXPECT_EQ(snapshot.uploadRate, 7'000.0);

    // An interval of -60 s is raised to 1 ms as well, so the 5 new bytes again give 5,000 a second
    // and not a negative rate.
    clock.setNow(clock.now().addSecs(-60));  // clock set back
    counters = ByteCounters{10, 7};
    snapshot = meter.sample("eth0");
    EXPECT_EQ(snapshot.downloadRate, 5'000.0);
    EXPECT_EQ(snapshot.uploadRate, 0.0);
    EXPECT_EQ(snapshot.downloadedToday, 10u);
}

TEST_F(UsageMeterTest, UnreadableCountersChangeNothing) {
    UsageMeter meter = makeMeter();
    counters = std::nullopt;
    // A failed first read sets no reference; the sample of 1,000 after it takes that part and
    // counts nothing.
    EXPECT_EQ(meter.sample("nosuch0"), UsageSnapshot{});

    counters = ByteCounters{1'000, 1'000};
    meter.sample("eth0");
    clock.advance(3s);
    counters = ByteCounters{4'000, 4'000};
    const UsageSnapshot measured = meter.sample("eth0");
    clock.advance(3s);
    counters = std::nullopt;
    // The rates stay as they were too, instead of falling to zero.
    EXPECT_EQ(meter.sample("eth0"), measured);

    // The next good sample averages over the whole gap since the last good one.
    clock.advance(3s);
    counters = ByteCounters{10'000, 4'000};
    const UsageSnapshot after = meter.sample("eth0");
    // 6,000 bytes over the 6 s since the last good sample. With the 3,000 measured before, 9,000
    // since launch.
    EXPECT_EQ(after.downloadRate, 1'000.0);
    EXPECT_EQ(after.downloadedSinceLaunch, 9'000u);
}

TEST_F(UsageMeterTest, UnusableStoredTotalsReadAsZeroAndFractionsAreCut) {
    // 2^64 is the first value too large for the 64-bit count and 2^63 still fits. The range has to
    // be checked before converting, since C++ leaves converting an out-of-range double to an
    // integer undefined.
    const struct {
        QVariant value;
        std::uint64_t reads;
    } cases[] = {
        {-5.0, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::nan(""), 0},
        {std::ldexp(1.0, 70), 0},
        {std::ldexp(1.0, 64), 0},
        {QStringLiteral("lots"), 0},
        {12.9, 12},
        {std::ldexp(1.0, 63), std::uint64_t(1) << 63},
    };
    for (const auto& c : cases) {
        const std::string label = c.value.toString().toStdString();
        store(today() + ".rx", c.value);
        store(today() + ".tx", c.value);
        UsageMeter meter = makeMeter();
        EXPECT_EQ(meter.snapshot().downloadedToday, c.reads) << label;
        EXPECT_EQ(meter.snapshot().uploadedToday, c.reads) << label;

        // A new day's stored value is read by the same rules.
        counters = ByteCounters{0, 0};
        // Sets the reference on the first day, so that the 100 bytes sampled on the second day are
        // counted.
        meter.sample("eth0");
        store("usage.2025-06-02.rx", c.value);
        clock.setNow(localTime(12, 0, 0, 2));
        counters = ByteCounters{100, 0};
        EXPECT_EQ(meter.sample("eth0").downloadedToday, c.reads + 100) << label;
        // Back to 1 June, so that the next case's meter starts from the keys of today().
        clock.setNow(localTime(12, 0, 0));
    }
}

TEST_F(UsageMeterTest, TotalsSaturateAndStaySaturatedWhenStored) {
    // The largest count a double can hold below 2^64; the largest 64-bit count itself would be
    // stored as 2^64, which reads back as unusable.
    const double fullDay = std::nextafter(std::ldexp(1.0, 64), 0.0);
    store(today() + ".rx", fullDay);
    UsageMeter meter = makeMeter();
    counters = ByteCounters{0, 0};
    meter.sample("eth0");
    // The full 64-bit range on top of 2^64 - 2048 would wrap to 2^64 - 2049; the total stops at
    // the largest count instead.
    counters = ByteCounters{largest, 0};
    clock.advance(1s);
    UsageSnapshot snapshot = meter.sample("eth0");
    EXPECT_EQ(snapshot.downloadedSinceLaunch, largest);
    EXPECT_EQ(snapshot.downloadedToday, largest);
    EXPECT_EQ(stored(today() + ".rx"), fullDay);

    counters = ByteCounters{0, 0};  // the counter was reset
    meter.sample("eth0");
    // Ten more bytes on a full total would wrap to 9.
    counters = ByteCounters{10, 0};
    snapshot = meter.sample("eth0");
    EXPECT_EQ(snapshot.downloadedSinceLaunch, largest);
    EXPECT_EQ(snapshot.downloadedToday, largest);
    meter.storeTotals();
    EXPECT_EQ(stored(today() + ".rx"), fullDay);
    EXPECT_EQ(makeMeter().snapshot().downloadedToday, std::uint64_t(fullDay));
}

// The day that ends keeps what was counted for it, and both days are written at the change.
TEST_F(UsageMeterTest, IntervalAcrossMidnightCountsForTheNewDay) {
    store("usage.2025-06-01.rx", 500.0);
    store("usage.2025-06-02.tx", 40.0);
    // Four seconds to midnight: the samples fall at 23:59:56, 23:59:58 and 00:00:01.
    clock.setNow(localTime(23, 59, 56));
    UsageMeter meter = makeMeter();
    counters = ByteCounters{1'000, 1'000};
    EXPECT_EQ(meter.sample("eth0").downloadedToday, 500u);
    clock.advance(2s);
    counters = ByteCounters{1'200, 1'000};
    EXPECT_EQ(meter.sample("eth0").downloadedToday, 700u);
    EXPECT_EQ(stored("usage.2025-06-01.rx"), 500.0);

    clock.advance(3s);
    // The 300 bytes since 23:59:58 all go to 2 June, although two of the three seconds belong to 1
    // June. The 60 sent are added to the 40 already stored for that day.
    counters = ByteCounters{1'500, 1'060};
    const UsageSnapshot snapshot = meter.sample("eth0");
    EXPECT_EQ(snapshot.downloadedToday, 300u);
    EXPECT_EQ(snapshot.uploadedToday, 100u);
    EXPECT_EQ(stored("usage.2025-06-02.rx"), 300.0);
    EXPECT_EQ(stored("usage.2025-06-02.tx"), 100.0);
    // The 500 stored plus the 200 counted before midnight, written although no minute had passed.
    EXPECT_EQ(stored("usage.2025-06-01.rx"), 700.0);
    EXPECT_EQ(stored("usage.2025-06-01.tx"), 0.0);

    // The new day's next write waits for its minute.
    clock.advance(3s);
    counters = ByteCounters{1'600, 1'060};
    EXPECT_EQ(meter.sample("eth0").downloadedToday, 400u);
    // Memory holds 400, but only 3 s have passed since the write at the day change.
    EXPECT_EQ(stored("usage.2025-06-02.rx"), 300.0);
}

TEST_F(UsageMeterTest, AnotherInterfaceStartsAfreshInsteadOfComparingCounters) {
    UsageMeter meter = makeMeter();
    counters = ByteCounters{1'000, 1'000};
    meter.sample("eth0");
    clock.advance(3s);
    counters = ByteCounters{4'000, 1'000};
    EXPECT_EQ(meter.sample("eth0").downloadRate, 1'000.0);

    clock.advance(3s);
    // Compared with eth0's 4,000 this would count 896,000 bytes that nobody received in that time.
    // The sample only becomes the reference for wlan0 and the rate drops to zero.
    counters = ByteCounters{900'000, 800'000};
    const UsageSnapshot switched = meter.sample("wlan0");
    EXPECT_EQ(switched.downloadedSinceLaunch, 3'000u);
    EXPECT_EQ(switched.downloadRate, 0.0);

    clock.advance(3s);
    counters = ByteCounters{903'000, 800'000};
    // The 3,000 from eth0 plus 903,000 - 900,000 from wlan0: totals since launch span interfaces.
    EXPECT_EQ(meter.sample("wlan0").downloadedSinceLaunch, 6'000u);
}

}  // namespace
}  // namespace velmora
