/*
 * Runs a table of date texts through parseISO8601 and, where a text is accepted, through
 * formatISO8601 and back again. Each row gives the UTC text a save must produce, or null where the
 * parser must refuse. The rows crowd around the edges, where an offset moves the instant into
 * another day or year.
 */
#include "model/isodate.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct DateText {
    const char* name;
    const char* text;
    const char* stored;  // what a save writes back; null when reading refuses the text
};

class ISO8601ReadTest : public ::testing::TestWithParam<DateText> {};

TEST_P(ISO8601ReadTest, ReadsOnlyWhatCanBeWrittenBack) {
    const auto date = parseISO8601(QString::fromLatin1(GetParam().text));
    if (!GetParam().stored) {
        // The streamed text is evaluated only when the expectation fails, so date holds a value
        // whenever it is dereferenced here.
        EXPECT_FALSE(date) << date->toString(Qt::ISODate).toStdString();
        return;
    }
    ASSERT_TRUE(date);
    const QString stored = formatISO8601(*date);
    EXPECT_EQ(stored, QString::fromLatin1(GetParam().stored));
    // Reading the stored text must give the same instant again, so repeated loads and saves cannot
    // drift.
    EXPECT_EQ(parseISO8601(stored), date);
}

// Names become test name suffixes, so they must be unique and purely alphanumeric. In
// offsetAcrossLeapDay, 23:59:59 at -00:01 is one minute later in UTC, hence 00:00:59 on 1 March.
INSTANTIATE_TEST_SUITE_P(
    Cases, ISO8601ReadTest,
    ::testing::Values(
        DateText{"utc", "2025-06-01T18:30:00Z", "2025-06-01T18:30:00Z"},
        DateText{"offset", "2025-06-01T20:30:00+02:00", "2025-06-01T18:30:00Z"},
        DateText{"offsetAcrossLeapDay", "2024-02-29T23:59:59-00:01", "2024-03-01T00:00:59Z"},
        DateText{"firstDay", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        DateText{"offsetWithinFirstYear", "0001-01-01T00:30:00-01:00", "0001-01-01T01:30:00Z"},
        DateText{"lastSecond", "9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        DateText{"offsetWithinLastYear", "9999-12-31T23:59:59+01:00", "9999-12-31T22:59:59Z"},
        // UTC years 0 and 10000, reached directly or through the offset.
        DateText{"yearZero", "0000-06-01T00:00:00Z", nullptr},
        DateText{"offsetIntoYearZero", "0000-01-01T00:30:00+01:00", nullptr},
        DateText{"offsetBeforeYearOne", "0001-01-01T00:30:00+01:00", nullptr},
        DateText{"offsetIntoYear10000", "9999-12-31T23:59:59-01:00", nullptr},
        DateText{"fraction", "2025-06-01T18:30:00.5Z", nullptr},
        DateText{"noLeapDay", "2025-02-29T18:30:00Z", nullptr},
        DateText{"noZone", "2025-06-01T18:30:00", nullptr}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
