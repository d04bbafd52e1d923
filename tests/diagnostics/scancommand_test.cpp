/*
 * Tests the text report of a network scan: one header line for the network, then one line per
 * device with columns separated by " | ". The devices are built by hand and passed in mixed order,
 * so the tests cover the sorting as well as the text of the columns.
 */
#include "diagnostics/scancommand.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A session without an end time is what makes a device online; an offline one here has no sessions
// at all.
Device device(const QString& mac, const QString& ip, bool online) {
    Device d;
    d.mac = mac;
    d.ip = ip;
    if (online)
        d.sessions.append({QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC), std::nullopt});
    return d;
}

TEST(ScanReport, HeaderAndRowsOrderedByAddress) {
    const LocalNetwork network{QStringLiteral("wlan0"), QStringLiteral("192.168.1.10"),
                               QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.1"),
                               QStringLiteral("Home"), std::nullopt};
    Device printer = device(QStringLiteral("00:1b:63:00:00:05"), QStringLiteral("192.168.1.5"), true);
    printer.vendor = QStringLiteral("Hewlett Packard");
    printer.model = QStringLiteral("LaserJet");
    printer.services = {QStringLiteral("_ipp._tcp"), QStringLiteral("_http._tcp")};
    printer.kindOverride = DeviceKind::printer;
    const Device privateOne = device(QStringLiteral("a6:00:00:00:00:01"), QStringLiteral("192.168.1.40"), false);
    const Device noAddress = device(QStringLiteral("00:aa:00:00:00:02"), QString(), true);
    const Device universal = device(QStringLiteral("00:aa:00:00:00:03"), QStringLiteral("192.168.1.3"), false);

    // Rows sort by numeric address, with a missing address first: none, .3, .5, .40. Sorted as
    // text, .40 would come before .5.
    const QStringList lines = scanReport(network, 1234, {privateOne, printer, noAddress, universal});
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Network: Home 192.168.1.0/24 — vendors loaded: 1234"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("● |  | 00:aa:00:00:00:02 | ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("○ | 192.168.1.3 | 00:aa:00:00:00:03 | ")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral(" | Unknown | ")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" | - | - | ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("● | 192.168.1.5 | 00:1b:63:00:00:05 | ")));
    EXPECT_TRUE(lines[3].endsWith(
        QStringLiteral(" | Hewlett Packard | LaserJet | _ipp._tcp,_http._tcp")));
    const QStringList printerColumns = lines[3].split(QStringLiteral(" | "));
    ASSERT_EQ(printerColumns.size(), 10);
    EXPECT_EQ(printerColumns[5], printer.kindLabel());
    EXPECT_EQ(printerColumns[6], category(DeviceKind::printer));
    // The second-lowest bit of a6 is set, which marks a locally administered address. The first
    // byte 00 of the other unknown device has it clear, so that row says just Unknown.
    EXPECT_TRUE(lines[4].contains(QStringLiteral(" | Unknown (private MAC) | ")));
}

// The two spaces before the dash surround the subnet, which is empty here.
TEST(ScanReport, WithoutANetworkOnlyTheHeader) {
    EXPECT_EQ(scanReport(std::nullopt, 0, {}),
              QStringList{QStringLiteral("Network: ?  — vendors loaded: 0")});
}

}  // namespace
}  // namespace velmora
