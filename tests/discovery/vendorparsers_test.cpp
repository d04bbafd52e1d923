/*
 * Checks the parsers for two vendor lists, the manuf text of Wireshark and the CSV of the IEEE.
 * Both return tables keyed by prefix length in bits and then by the prefix as a number. Short
 * made-up texts pin down the line rules, and the last two tests parse the full lists that Debian
 * packages install.
 */
#include "discovery/vendorparsers.h"

#include <QFile>

#include "support/qtprinters.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// ADD_FAILURE marks the test as failed but lets it run on; the fatal assertions cannot be used in
// a function that returns a value. The empty text then yields an empty table.
QString readRealFile(const char* path, const char* package) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << path << " is missing: install the Debian package " << package
                      << " (scripts/install-deps.sh)";
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

TEST(ParseManufTest, LongNameElseShortNameAtEachPrefixLength) {
    const VendorPrefixTables tables = parseManuf(
        u"# a comment line\n"
        "00:00:0C\tCisco\tCisco Systems, Inc\n"
        "\n"
        "00:1B:C5:00:00:00/36\tConvergi\t  Converging Systems Inc. \n"
        "00:1B:C5:01/28\tShortOnly\n"
        "00-1b-c6\t\t\tDashed\tshort dropped: empty pieces do not count\n"
        "00:00:0D\tFirst\n"
        "00:00:0D\tSecond\n");
    // Keys are numbers, so 00:00:0C is just 0xC. Of two lines for the same prefix the later one
    // stays, hence "Second".
    EXPECT_EQ(tables.value(24),
              VendorPrefixMap({{0xC, "Cisco Systems, Inc"},
                               {0x1BC6, "short dropped: empty pieces do not count"},
                               {0xD, "Second"}}));
    // A prefix longer than its length is cut: /36 keeps nine of the twelve hex digits, and /28
    // below keeps seven of eight.
    EXPECT_EQ(tables.value(36), VendorPrefixMap({{0x001BC5000, "Converging Systems Inc."}}));
    EXPECT_EQ(tables.value(28), VendorPrefixMap({{0x001BC50, "ShortOnly"}}));
}

TEST(ParseManufTest, SkipsLinesItCannotUse) {
    const char* skipped[] = {
        "#00:00:0C\tCommented",
        "00:00:0C",                     // no name
        "00:00:0C:00:00:00/40\tForty",  // unsupported length
        "/\tLone slash",
        "00:00:0C:00:00:00:0\tThirteen digits",
        "00:00:0G\tNot hex",
        "00:00:0C:00\tEight digits without a length",
        " \tBlank prefix",
    };
    // Parsed one at a time, so a line wrongly accepted cannot hide among others.
    for (const char* line : skipped)
        EXPECT_TRUE(parseManuf(QString::fromUtf8(line)).isEmpty()) << line;
}

TEST(ParseManufTest, LengthFromDigitsOrSlash) {
    const VendorPrefixTables tables =
        parseManuf(u"00:00:0C:00:00:00/x\tOdd\n00:1B:C5:0\tSeven digits\n");
    // A length that is no number counts as 24: twelve digits cut to 24 bits keep the first six.
    EXPECT_EQ(tables.value(24), VendorPrefixMap({{0xC, "Odd"}}));
    // Without a slash the digits give the length: seven at 4 bits each make 28.
    EXPECT_EQ(tables.value(28), VendorPrefixMap({{0x001BC50, "Seven digits"}}));
}

// Commas inside quotes do not split a field, a doubled quote stands for one, and spaces around a
// name are dropped. A line needs a hex assignment and a name; the address may be missing.
TEST(ParseIEEECSVTest, QuotedNamesAndSkippedLines) {
    const VendorPrefixTables tables = parseIEEECSV(
        u"Registry,Assignment,Organization Name,Organization Address\n"
        "MA-L,00000C,\"Cisco Systems, Inc\",170 WEST TASMAN DRIVE SAN JOSE CA US 95134-1706 \r\n"
        "MA-L,001EFC,\"JSC \"\"MASSA-K\"\"\",\"15, A, Pirogovskaya nab. RU\"\r\n"
        "MA-L,BC2392, BYD Precision Manufacture Company Ltd. ,\"No.3001, Bao He Road\"\r\n"
        "MA-L,2C7BA0\r\n"
        "MA-L,,Empty Assignment,Somewhere\n"
        "MA-L,XYZ123,Not Hex,Somewhere\n"
        "MA-S,70B3D5123,Longer Assignment,Somewhere\n"
        "MA-L,ABCDEF,No Address\n");
    // The nine-digit assignment is filed under 24 as well, with its value uncut.
    EXPECT_EQ(tables.keys(), QList<int>({24}));
    EXPECT_EQ(tables.value(24), VendorPrefixMap({
                                    {0x00000C, "Cisco Systems, Inc"},
                                    {0x001EFC, "JSC \"MASSA-K\""},
                                    {0xBC2392, "BYD Precision Manufacture Company Ltd."},
                                    {0x70B3D5123, "Longer Assignment"},
                                    {0xABCDEF, "No Address"},
                                }));
}

TEST(ParseIEEECSVTest, HeaderOnlyOrNothingGivesNothing) {
    EXPECT_TRUE(parseIEEECSV(u"").isEmpty());
    // The first line is taken as the header whatever it holds, so a lone data line is lost.
    EXPECT_TRUE(parseIEEECSV(u"MA-L,00000C,Cisco,Somewhere\n").isEmpty());
}

TEST(RealDebianFilesTest, WiresharkManuf) {
    const VendorPrefixTables tables =
        parseManuf(readRealFile("/usr/share/wireshark/manuf", "libwireshark-data"));
    EXPECT_EQ(tables.value(24).value(0x00000C), "Cisco Systems, Inc");
    EXPECT_EQ(tables.value(28).value(0x0055DA0), "Shinko Technos co.,ltd.");
    EXPECT_EQ(tables.value(36).value(0x001BC5000), "Converging Systems Inc.");
    // Lower bounds, not exact counts, so that a package with a somewhat different list still
    // passes.
    EXPECT_GT(tables.value(24).size(), 30000);
    EXPECT_GT(tables.value(28).size(), 5000);
    EXPECT_GT(tables.value(36).size(), 10000);

    const VendorTable table{tables};
    EXPECT_EQ(table.lookup(u"00:1b:c5:00:00:01"), "Converging Systems Inc.");
    // No longer prefix matches here, so the lookup falls back to the 24-bit entry, which names the
    // registry that hands out the smaller blocks.
    EXPECT_EQ(table.lookup(u"00:1b:c5:ff:00:01"), "IEEE Registration Authority");
}

// These two names hold a comma and doubled quotes, so the real file exercises the quoting rules
// too.
TEST(RealDebianFilesTest, IeeeOuiCsv) {
    const VendorPrefixTables tables =
        parseIEEECSV(readRealFile("/usr/share/ieee-data/oui.csv", "ieee-data"));
    EXPECT_EQ(tables.value(24).value(0x00000C), "Cisco Systems, Inc");
    EXPECT_EQ(tables.value(24).value(0x001EFC), "JSC \"MASSA-K\"");
    EXPECT_GT(tables.value(24).size(), 30000);
}

}  // namespace
}  // namespace velmora
