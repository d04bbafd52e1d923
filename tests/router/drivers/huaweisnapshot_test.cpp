// Reading a Huawei gateway into a snapshot, against the fake gateway.

#include "router/drivers/huaweirouter.h"
#include "router/routererror.h"
#include "support/fakehuaweigateway.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/routerfailure.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeHuaweiGateway;
using test::runTask;
using Fault = FakeHuaweiGateway::Fault;

// These paths serve as keys for scripted faults and pages, so they must match what the driver
// requests, or the scripted failure has no effect.
const QByteArray wifiPath = "/html/amp/wlaninfo/wlaninfo.asp";
const QByteArray ethernetPath = "/html/amp/ethinfo/ethinfo.asp";

// Each test starts signed in to a gateway with two online devices, one offline device, four Wi-Fi
// networks, three cable ports and one rule on the phone's address. The expected values in the
// tests are derived from this set, so a change here shifts the link and client counts below.
class HuaweiSnapshotTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        FakeHuaweiGateway::Device phone{QStringLiteral("AA:00:00:00:00:20"),
                                        QStringLiteral("192.168.1.20")};
        phone.hostName = QStringLiteral("phone");
        FakeHuaweiGateway::Device printer{QStringLiteral("AA:00:00:00:00:30"),
                                          QStringLiteral("192.168.1.30"), QStringLiteral("LAN3")};
        FakeHuaweiGateway::Device away{QStringLiteral("AA:00:00:00:00:40"),
                                       QStringLiteral("192.168.1.40")};
        // An offline device stays in the gateway's list but must not appear among the snapshot's
        // clients.
        away.status = QStringLiteral("Offline");
        gateway.devices = {phone, printer, away};
        // The numbers are out of order and include 10, to show that links are sorted by ID as
        // text: SSID1, SSID10, SSID5. The disabled Guest network is left out despite its traffic,
        // a missing counter reads as 0, and (3 << 32) + 7 = 12884901895 would be cut to 7 in 32
        // bits.
        gateway.wifiNetworks = {
            {1, QStringLiteral("Home"), true, QStringLiteral("IGD.WiFi.Radio.1"), 1000, 200},
            {5, QStringLiteral("Home-5G"), true, QStringLiteral("IGD.WiFi.Radio.2"),
             (std::uint64_t(3) << 32) + 7, 9},
            {2, QStringLiteral("Guest"), false, QStringLiteral("IGD.WiFi.Radio.1"), 55, 66},
            {10, QStringLiteral("Lab"), true, QStringLiteral("IGD.WiFi.Radio.1"), std::nullopt, 0},
        };
        // Port 1 has traffic but no device, port 3 has the printer but no traffic, and port 4 has
        // neither. The first two become links; the last is left out.
        gateway.cablePorts = {{1, 5000, 600}, {3, 0, 0}, {4, 0, 0}};
        gateway.filterEnabled = true;
        FakeHuaweiGateway::Rule rule;
        rule.name = QStringLiteral("CV phone");
        rule.sourceStart = QStringLiteral("192.168.1.20");
        gateway.addRule(rule);
        runTask(driver.signIn(gateway.user, gateway.password));
        // Moves the clock on after the sign-in, so that a snapshot stamped with the sign-in time
        // would differ from clock.now().
        clock.advance(5s);
    }

    // The clock and the gateway come before the driver because its initialiser uses both.
    test::ManualClock clock;
    FakeHuaweiGateway gateway;
    HuaweiRouter driver{gateway.client(), clock};
};

TEST_F(HuaweiSnapshotTest, ReadsClientsLinksAndBlockedDevices) {
    const RouterSnapshot snapshot = runTask(driver.snapshot());

    EXPECT_EQ(snapshot.takenAt, clock.now());
    // MAC addresses come out in lower case, and a device without a host name has no name rather
    // than an empty one.
    const QList<RouterClient> clients = {
        {"aa:00:00:00:00:20",
         QStringLiteral("192.168.1.20"),
         QStringLiteral("phone"),
         "SSID1",
         {},
         {}},
        {"aa:00:00:00:00:30", QStringLiteral("192.168.1.30"), std::nullopt, "LAN3", {}, {}},
    };
    EXPECT_EQ(snapshot.clients, clients);
    const QList<RouterLink> links = {
        {"SSID1", "Wi-Fi Home (2.4GHz)", true, 1000, 200},
        {"SSID10", "Wi-Fi Lab (2.4GHz)", true, 0, 0},
        {"SSID5", "Wi-Fi Home-5G (5GHz)", true, (std::uint64_t(3) << 32) + 7, 9},
        {"LAN1", "Cable port LAN1", false, 5000, 600},
        {"LAN3", "Cable port LAN3", false, 0, 0},
    };
    EXPECT_EQ(snapshot.links, links);
    EXPECT_EQ(snapshot.blocked, QSet<QString>{QStringLiteral("aa:00:00:00:00:20")});
    EXPECT_TRUE(gateway.protocolFaults().isEmpty());
}

// Our own rules and whom they fall on, in force or not: a block record stands while its rule
// does, whoever the rule blocks now.
TEST_F(HuaweiSnapshotTest, ReadsOurRulesWithTheDevicesHoldingTheirAddresses) {
    FakeHuaweiGateway::Rule rule;
    rule.name = QStringLiteral("CV tablet");
    rule.sourceStart = QStringLiteral("192.168.1.60");
    gateway.addRule(rule);
    rule.name = QStringLiteral("printer rule");
    rule.sourceStart = QStringLiteral("192.168.1.30");
    gateway.addRule(rule);
    const RuleHolders ours = {{QStringLiteral("192.168.1.20"), QStringLiteral("aa:00:00:00:00:20")},
                              {QStringLiteral("192.168.1.60"), std::nullopt}};

    EXPECT_EQ(runTask(driver.snapshot()).ruleHolders, ours);

    // With the filter off the blocked set is empty, not absent: the state was read and nobody is
    // blocked. The rule holders stay the same.
    gateway.filterEnabled = false;
    const RouterSnapshot off = runTask(driver.snapshot());
    EXPECT_EQ(off.blocked, QSet<QString>{});
    EXPECT_EQ(off.ruleHolders, ours);
}

TEST_F(HuaweiSnapshotTest, StatusPagesAndBlockedListAreLeftOutWhenUnreadable) {
    // Each case spoils one page and lists what must survive: the IDs of the remaining links, and
    // whether the blocked devices could be read.
    struct Case {
        const char* what;
        std::function<void(FakeHuaweiGateway&)> script;
        QStringList linkIDs;
        bool blockedRead;
    };
    // Captured by reference below, which is fine because the scripts run inside this test, while
    // the text still exists.
    const QByteArray loginLike = "<html>" + QByteArray(300, ' ') + "txt_Password</html>";
    const Case cases[] = {
        {"Wi-Fi page reset",
         [](FakeHuaweiGateway& g) { g.faults[wifiPath] = Fault::reset; },
         {"LAN1", "LAN3"},
         true},
        {"Wi-Fi page is the login page",
         [&](FakeHuaweiGateway& g) { g.pages[wifiPath] = loginLike; },
         {"LAN1", "LAN3"},
         true},
        {"Ethernet page reset",
         [](FakeHuaweiGateway& g) { g.faults[ethernetPath] = Fault::reset; },
         {"SSID1", "SSID10", "SSID5"},
         true},
        {"filter page without its token",
         [](FakeHuaweiGateway& g) {
             // The page arrives, yet without its token the blocked list counts as unread rather
             // than empty.
             g.pages[FakeHuaweiGateway::filterPagePath] =
                 "<script>new stPortFilter(\"InternetGatewayDevice.X_HW_Security\",\"1\",\"0\");"
                 "</script>" +
                 QByteArray(300, ' ');
         },
         {"SSID1", "SSID10", "SSID5", "LAN1", "LAN3"},
         false},
        {"session ended before the filter page",
         [](FakeHuaweiGateway& g) { g.endSessionBefore(FakeHuaweiGateway::filterPagePath); },
         {"SSID1", "SSID10", "SSID5", "LAN1", "LAN3"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults and pages are cleared before signing in, or the last case's script would carry
        // over. The new script runs after the sign-in, so it affects the snapshot alone.
        gateway.faults.clear();
        gateway.pages.clear();
        runTask(driver.signIn(gateway.user, gateway.password));
        c.script(gateway);

        const RouterSnapshot snapshot = runTask(driver.snapshot());

        EXPECT_EQ(snapshot.clients.size(), 2);
        QStringList ids;
        // Collected in snapshot order, so the comparison checks the sorting as well as which links
        // are present.
        for (const RouterLink& link : snapshot.links)
            ids.append(link.id);
        EXPECT_EQ(ids, c.linkIDs);
        EXPECT_EQ(snapshot.blocked.has_value(), c.blockedRead);
        // The rule holders share the fate of the blocked list: either both are read or both are
        // absent.
        EXPECT_EQ(snapshot.ruleHolders.has_value(), c.blockedRead);
    }
}

TEST_F(HuaweiSnapshotTest, DeviceListDecidesTheWholeReading) {
    // The device list is read before the status pages. If it fails, the whole snapshot fails with
    // that error and the Wi-Fi page isn't even requested.
    gateway.faults[FakeHuaweiGateway::deviceListPath] = Fault::reset;
    const std::optional<RouterError> transport = test::routerFailure(driver.snapshot());
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->kind(), RouterError::Kind::unreachable);
    EXPECT_TRUE(gateway.server().requestsTo(wifiPath).isEmpty());

    // Removes the reset, which would otherwise hide the ended session behind another unreachable
    // error.
    gateway.faults.clear();
    gateway.endSessionBefore(FakeHuaweiGateway::deviceListPath);
    EXPECT_EQ(test::routerFailure(driver.snapshot()), RouterError::sessionExpired());
    EXPECT_TRUE(gateway.server().requestsTo(wifiPath).isEmpty());
}

TEST_F(HuaweiSnapshotTest, EmptyDeviceListIsAReadingWithoutClients) {
    gateway.devices.clear();

    const RouterSnapshot snapshot = runTask(driver.snapshot());

    EXPECT_TRUE(snapshot.clients.isEmpty());
    // Three enabled networks and LAN1 remain. LAN3 has no traffic and was listed just for the
    // printer, so it disappears with the devices.
    EXPECT_EQ(snapshot.links.size(), 4);
    // Rules in force but no device to match them to: the blocked state is unknown.
    EXPECT_EQ(snapshot.blocked, std::nullopt);
}

TEST_F(HuaweiSnapshotTest, SilentStatusPageCostsItsTimeOutOnly) {
    gateway.faults[ethernetPath] = Fault::hang;

    // Well below the client's own 90 s limit: the page's 10 s applied.
    const RouterSnapshot snapshot = runTask(driver.snapshot(), 25s);

    // The three Wi-Fi links remain, the cable ports are lost, and the filter page is still read
    // after the time-out.
    EXPECT_EQ(snapshot.links.size(), 3);
    EXPECT_TRUE(snapshot.blocked);
}

}  // namespace
}  // namespace velmora
