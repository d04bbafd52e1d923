#include "model/blockduration.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Central European rules, and a made-up zone whose clocks jump at 07:00 so "until morning" has
// to cope with a morning that is skipped or repeated.
const QTimeZone berlin("Europe/Berlin");

QDateTime local(const QTimeZone& zone, int year, int month, int day, int hour, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), zone).toUTC();
}

TEST(BlockDurationTest, FixedLengthsAndPermanent) {
    const QDateTime noon = local(berlin, 2025, 6, 1, 12);
    EXPECT_EQ(expiryDate(BlockDuration::minutes15, noon, berlin), noon.addSecs(900));
    EXPECT_EQ(expiryDate(BlockDuration::minutes30, noon, berlin), noon.addSecs(1800));
    EXPECT_EQ(expiryDate(BlockDuration::hour1, noon, berlin), local(berlin, 2025, 6, 1, 13));
    EXPECT_EQ(expiryDate(BlockDuration::hours2, noon, berlin), noon.addSecs(7200));
    EXPECT_EQ(expiryDate(BlockDuration::hours4, noon, berlin), noon.addSecs(14400));
    EXPECT_EQ(expiryDate(BlockDuration::permanent, noon, berlin), std::nullopt);
}

TEST(BlockDurationTest, UntilMorningIsAlwaysTheNextCalendarDay) {
    EXPECT_EQ(expiryDate(BlockDuration::untilMorning, local(berlin, 2025, 6, 1, 23, 59), berlin),
              local(berlin, 2025, 6, 2, 7));
    const QDateTime halfPastMidnight = local(berlin, 2025, 6, 2, 0, 30);
    const auto end = expiryDate(BlockDuration::untilMorning, halfPastMidnight, berlin);
    EXPECT_EQ(end, local(berlin, 2025, 6, 3, 7));
    EXPECT_EQ(halfPastMidnight.secsTo(*end), 30 * 3600 + 1800);
}

TEST(BlockDurationTest, UntilMorningAcrossDaylightSavingChanges) {
    // Clocks go forward at 02:00 on 30 March 2025 and back at 03:00 on 26 October 2025.
    const auto spring = expiryDate(BlockDuration::untilMorning, local(berlin, 2025, 3, 29, 22), berlin);
    EXPECT_EQ(spring, QDateTime(QDate(2025, 3, 30), QTime(5, 0), Qt::UTC));
    const auto autumn = expiryDate(BlockDuration::untilMorning, local(berlin, 2025, 10, 25, 22), berlin);
    EXPECT_EQ(autumn, QDateTime(QDate(2025, 10, 26), QTime(6, 0), Qt::UTC));
}

class MorningJumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedTZ = qgetenv("TZ");
        // Standard time UTC+1; summer time UTC+2 from 07:00 on the last Sunday of March
        // (07:00-07:59 never happens) until 08:00 on the last Sunday of October (07:00-07:59
        // happens twice).
        qputenv("TZ", "XST-1XDT,M3.5.0/7,M10.5.0/8");
        tzset();
    }
    void TearDown() override {
        if (m_savedTZ.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_savedTZ);
        tzset();
    }
    QByteArray m_savedTZ;
};

TEST_F(MorningJumpTest, SkippedMorningEndsWhenTheClockJumps) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    ASSERT_EQ(zone.offsetFromUtc(QDateTime(QDate(2025, 3, 29), QTime(12, 0), Qt::UTC)), 3600)
        << "the platform did not take the POSIX zone rule";
    // 30 March 2025 is the last Sunday of March: the clock goes from 06:59:59 to 08:00.
    const auto end = expiryDate(BlockDuration::untilMorning,
                                QDateTime(QDate(2025, 3, 29), QTime(21, 0), Qt::UTC), zone);
    EXPECT_EQ(end, QDateTime(QDate(2025, 3, 30), QTime(6, 0), Qt::UTC));
}

TEST_F(MorningJumpTest, RepeatedMorningEndsAtTheFirstOccurrence) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // 26 October 2025: at 08:00 summer time the clock goes back to 07:00, so 07:00 comes first at
    // 05:00 UTC (summer time) and again at 06:00 UTC.
    const auto end = expiryDate(BlockDuration::untilMorning,
                                QDateTime(QDate(2025, 10, 25), QTime(20, 0), Qt::UTC), zone);
    EXPECT_EQ(end, QDateTime(QDate(2025, 10, 26), QTime(5, 0), Qt::UTC));
}

}  // namespace
}  // namespace velmora
