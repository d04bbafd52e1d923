/*
 * Feeds route tables in the /proc/net/route format to the parser and checks which default route it
 * picks. Each table is the shared header line plus rows made for one rule: lowest metric, no next
 * hop, or no usable row.
 */
#include "platform/linux/procroute.h"

#include "model/addresses.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

const QByteArray header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(ProcRouteTest, PicksTheDefaultRouteWithTheLowestMetric) {
    // Addresses are hex in little-endian order, so 0100000A is 10.0.0.1. Metric 100 beats 600; the
    // third row has a destination and is no default route, and docker0 would win with metric 0 if
    // its up flag were set.
    const QByteArray table = header +
        "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "enp3s0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "enp3s0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "docker0\t00000000\t010011AC\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";  // not up
    EXPECT_EQ(parseDefaultRoute(table),
              (DefaultRoute{QStringLiteral("enp3s0"), *parseIPv4(u"10.0.0.1")}));
}

TEST(ProcRouteTest, RouteWithoutNextHopHasNoGateway) {
    const QByteArray table = header + "wg0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
    EXPECT_EQ(parseDefaultRoute(table), (DefaultRoute{QStringLiteral("wg0"), std::nullopt}));
}

TEST(ProcRouteTest, NoDefaultRouteOrGarbageGivesNone) {
    EXPECT_EQ(parseDefaultRoute(header), std::nullopt);
    EXPECT_EQ(parseDefaultRoute({}), std::nullopt);
    EXPECT_EQ(parseDefaultRoute(header + "eth0\t0000000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\n"),
              std::nullopt);
    // Letters that are not hex must not be read as zero, or this row would pass for a default
    // route.
    EXPECT_EQ(parseDefaultRoute(header + "eth0\tzzzzzzzz\t0101A8C0\t0003\t0\t0\t0\t00000000\n"),
              std::nullopt);
    // The row ends after the destination, so there is no gateway, flags or metric to read.
    EXPECT_EQ(parseDefaultRoute(header + "eth0\t00000000\n"), std::nullopt);
}

}  // namespace
}  // namespace velmora
