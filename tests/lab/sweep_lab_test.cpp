// The sweep and the neighbour-table read against a LAN of namespaces: live hosts, a host that
// ignores pings, and the rest of a /24 or a /22 empty, through each kind of socket. The /22 runs
// with the kernel's own limit on neighbour entries and most of them taken by other neighbours.
#include "labprobe.h"
#include "support/labtest.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

LabConfig officeLab(int prefixLength = 24) {
    LabConfig config;
    config.subnet = QStringLiteral("10.77.0.0/%1").arg(prefixLength);
    config.hosts = {
        labHost(QStringLiteral("02:00:00:00:00:10")),  // this computer
        labHost(QStringLiteral("00:1b:63:84:45:e6")),  // universal MAC
        labHost(QStringLiteral("3a:5f:12:9c:0e:77")),  // private (randomised) MAC
        labHost(QStringLiteral("00:1b:63:00:00:13")),
    };
    config.hosts[3].ignoresPing = true;
    if (prefixLength == 22) {
        // One host in each /24 of the /22: a sweep that stops early or loses requests beyond
        // the first few hundred misses the last ones.
        config.hosts[1].ip = QStringLiteral("10.77.1.77");
        config.hosts[2].ip = QStringLiteral("10.77.2.200");
        config.hosts[3].ip = QStringLiteral("10.77.3.200");
    }
    return config;
}

class SweepLabTest : public LabTest {};

// Free entries of the machine's neighbour table left for a wide sweep.
constexpr int sweepRoom = 600;

TEST_F(SweepLabTest, DetectsTheNetworkOfThisComputer) {
    Lab* lab = buildLab(officeLab());
    ASSERT_TRUE(lab);
    const ProbeOutput probe = runProbe(*lab, lab->thisComputer(), {QStringLiteral("detect")});
    ASSERT_TRUE(probe.ok) << probe.diagnostics.toStdString();
    EXPECT_EQ(probe.lines.value(QStringLiteral("network")).value(0),
              (QStringList{QStringLiteral("network"), Lab::interfaceName(),
                           lab->thisComputer().ip, QStringLiteral("255.255.255.0"),
                           lab->gateway().ip, QStringLiteral("-"), lab->thisComputer().mac,
                           QStringLiteral("10.77.0.0/24"), QStringLiteral("253")}));
}

struct SocketPath {
    const char* name;
    bool datagramsAllowed;  // ping_group_range of this computer's namespace
    bool unprivileged;      // nobody without capabilities, or root
    const char* expectedSocket;
    bool expectsAnswers;
};

void PrintTo(const SocketPath& path, std::ostream* out) {
    *out << path.name;
}

class SweepSocketPathTest : public LabTest,
                            public ::testing::WithParamInterface<std::tuple<SocketPath, int>> {};

TEST_P(SweepSocketPathTest, FindsEveryLiveHostAndNothingElse) {
    const auto& [path, prefixLength] = GetParam();
    LabConfig config = officeLab(prefixLength);
    config.hosts[0].allowsICMPDatagrams = path.datagramsAllowed;
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    if (prefixLength < 24) {
        // Room for fewer addresses than the sweep asks at once: hosts 2 and 3 lie beyond it.
        ASSERT_TRUE(lab->crowdNeighbourTable(sweepRoom));
    }

    LabRunOptions options;
    options.unprivileged = path.unprivileged;
    const ProbeOutput probe =
        runProbe(*lab, lab->thisComputer(),
                 {QStringLiteral("sweep"), QStringLiteral("auto"), QStringLiteral("700")}, options);
    ASSERT_TRUE(probe.ok) << probe.diagnostics.toStdString();
    EXPECT_EQ(probe.values(QStringLiteral("socket")), QSet<QString>{path.expectedSocket});

    const QSet<QString> pingable{lab->gateway().ip, lab->host(1).ip, lab->host(2).ip};
    EXPECT_EQ(probe.values(QStringLiteral("answered")),
              path.expectsAnswers ? pingable : QSet<QString>{})
        << probe.diagnostics.toStdString();

    // Whatever the socket, every live host (the one ignoring pings too) is resolved, with its
    // own MAC, and no address without a device shows up.
    const QMap<QString, QString> expectedRows{{lab->gateway().ip, lab->gateway().mac},
                                              {lab->host(1).ip, lab->host(1).mac},
                                              {lab->host(2).ip, lab->host(2).mac},
                                              {lab->host(3).ip, lab->host(3).mac}};
    EXPECT_EQ(probe.pairs(QStringLiteral("arp")), expectedRows) << probe.diagnostics.toStdString();
    for (const QStringList& row : probe.lines.value(QStringLiteral("arp")))
        EXPECT_EQ(row.value(3), QStringLiteral("fresh")) << row.join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SweepSocketPathTest,
    ::testing::Combine(
        ::testing::Values(SocketPath{"IcmpDatagramForAnOrdinaryUser", true, true, "datagram", true},
                          SocketPath{"RawIcmpWithCapNetRaw", false, false, "raw", true},
                          SocketPath{"UdpWakeUpWithoutIcmpRights", false, true, "udp", false}),
        ::testing::Values(24, 22)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_Slash" +
               std::to_string(std::get<1>(info.param));
    });

}  // namespace
}  // namespace velmora::test
