/*
 * Tests how rows of the system's neighbour table become ARP entries: which rows are kept, and how
 * their addresses are normalised.
 */
#include "discovery/arptable.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr int lan = 3;

NeighbourRow row(const char* ip, std::optional<const char*> mac,
                 NeighbourReachability reachability = NeighbourReachability::Fresh,
                 int interfaceIndex = lan) {
    NeighbourRow result;
    result.interfaceIndex = interfaceIndex;
    result.ip = QString::fromLatin1(ip);
    if (mac)
        result.linkAddress = QString::fromLatin1(*mac);
    result.reachability = reachability;
    return result;
}

TEST(ArpTableTest, KeepsResolvedUnicastRowsOfTheInterfaceInOrder) {
    // The first three rows are kept and the rest dropped. The row ending in .10 has a full
    // address, so its Unresolved state alone rules it out. 02:aa:... stays although 01:00:5e:...
    // goes, because the multicast mark is the lowest bit of the first byte and 02 has it clear.
    const QList<NeighbourRow> rows{
        row("192.168.1.1", "0:11:22:33:44:55"),
        row("192.168.1.7", "02:aa:bb:cc:dd:ee", NeighbourReachability::Stale),
        row("192.168.1.8", "AA:BB:CC:00:11:22", NeighbourReachability::Fresh),
        row("192.168.1.9", std::nullopt, NeighbourReachability::Unresolved),
        row("192.168.1.10", "00:00:00:00:00:10", NeighbourReachability::Unresolved),
        row("192.168.1.11", "00:11:22:33:44:66", NeighbourReachability::Fresh, lan + 1),
        row("224.0.0.251", "01:00:5e:00:00:fb"),
        row("192.168.1.255", "ff:ff:ff:ff:ff:ff"),
        row("192.168.1.12", "00:00:00:00:00:00"),
        row("192.168.1.13", "00:11:22:33"),  // not a 6-byte address (a tunnel's)
        row("not-an-ip", "00:11:22:33:44:77"),
    };
    // Addresses come out in lower case with two digits per byte, so 0: becomes 00:. The last value
    // is true for Fresh and false for Stale.
    const QList<ARPEntry> expected{
        {QStringLiteral("192.168.1.1"), QStringLiteral("00:11:22:33:44:55"), true},
        {QStringLiteral("192.168.1.7"), QStringLiteral("02:aa:bb:cc:dd:ee"), false},
        {QStringLiteral("192.168.1.8"), QStringLiteral("aa:bb:cc:00:11:22"), true},
    };
    EXPECT_EQ(arpEntriesFromNeighbours(rows, lan), expected);
}

TEST(ArpTableTest, UnknownInterfaceGivesNoRows) {
    EXPECT_TRUE(readARPTable(QStringLiteral("no-such-if0")).isEmpty());
}

}  // namespace
}  // namespace velmora
