/*
 * Looks up addresses in a small fixed table to check which spellings are accepted and that the
 * longest matching prefix wins.
 */
#include "discovery/vendortable.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Three entries nest under 00:1B:C5, one for each length. The entry for 02:00:00 is there so that
// a private address is refused for its bit and not for lack of a match.
const VendorTable table{{
    {24, {{0x001BC5, "Twenty-four"}, {0xACBBCC, "Upper and lower"}, {0x020000, "Private block"}}},
    {28, {{0x001BC50, "Twenty-eight"}}},
    {36, {{0x001BC5001, "Thirty-six"}}},
}};

TEST(VendorTableTest, Lookup) {
    // 00:1b:c5:00:10:00 starts with 001BC5001 and matches at 36 bits; with 20 in place of 10 only
    // 001BC50 matches, at 28 bits.
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"ac:bb:cc:dd:ee:ff", "Upper and lower"},
        {"AC:BB:CC:DD:EE:FF", "Upper and lower"},
        {"acbbccddeeff", "Upper and lower"},
        {"ac-bb-cc-dd-ee-ff", std::nullopt},
        {"aa:bb:cc:dd:ee", std::nullopt},
        {"aa:bb:cc:dd:ee:ff:00", std::nullopt},
        {"aa:bb:cc:dd:ee:fg", std::nullopt},
        {"", std::nullopt},
        {"00:1b:c5:00:10:00", "Thirty-six"},
        {"00:1b:c5:00:20:00", "Twenty-eight"},
        {"00:1b:c5:10:00:00", "Twenty-four"},
        {"00:1b:c6:00:00:00", std::nullopt},
        // Bit 0x02 of the first octet: a private address names no maker.
        {"02:00:00:00:00:01", std::nullopt},
        {"0e:1b:c5:00:10:00", std::nullopt},
    };
    for (const auto& [mac, expected] : cases) {
        const auto got = table.lookup(QString::fromLatin1(mac));
        if (expected)
            EXPECT_EQ(got, QString::fromLatin1(*expected)) << mac;
        else
            EXPECT_EQ(got, std::nullopt) << mac;
    }
}

TEST(VendorTableTest, CountAndEmptyTable) {
    // Counts over all lengths: 3 + 1 + 1.
    EXPECT_EQ(table.count(), 5);
    EXPECT_EQ(VendorTable{}.count(), 0);
    EXPECT_EQ(VendorTable{}.lookup(u"00:1b:c5:00:10:00"), std::nullopt);
}

}  // namespace
}  // namespace velmora
