/*
 * Checks how the ZTE driver builds a snapshot of links, clients and blocked MACs. The fixture
 * tests run the whole reading against the fake gateway, covering the order of requests, an ended
 * session and a filter that cannot be read. The parser tests hand records straight to the driver's
 * static parse functions and send no requests. They settle which records are dropped, merged or
 * given a fallback value.
 */
#include "router/drivers/ztetest.h"

namespace velmora::test {
namespace {

using P = FakeZTEGateway::Parameters;

// Writes the parameters out as a feed and parses that again, so the parsers get records in the
// form a real reading gives them.
QList<zte::Instance> records(const QList<P>& instances) {
    return zte::parseInstances(FakeZTEGateway::feed(instances));
}

TEST_F(ZTEGatewayTest, SnapshotReadsTheFourFeedsThenTheFilter) {
    // Written with dashes and capitals, yet expected below as aa:00:00:00:00:20, so rule MACs are
    // brought to the canonical form.
    gateway.addRule(QStringLiteral("CV phone"), QStringLiteral("Route"),
                    QStringLiteral("AA-00-00-00-00-20"));
    // Differs from the rule above in both name and mode; its MAC must not appear in the blocked
    // set.
    gateway.addRule(QStringLiteral("mine"), QStringLiteral("Bridge"),
                    QStringLiteral("aa:00:00:00:00:30"));
    signIn();

    const RouterSnapshot reading = runTask(driver.snapshot());

    EXPECT_EQ(reading.takenAt, clock.now());
    // The last two numbers are bytes sent and bytes received, in that order.
    EXPECT_EQ(reading.links,
              (QList<RouterLink>{{"SSID1", "Wi-Fi Home (2.4GHz)", true, 1000, 200},
                                 {"SSID5", "Wi-Fi Home (5GHz)", true, 5000000, 600000},
                                 {"LAN1", "Cable port LAN1", false, 300, 400}}));
    EXPECT_EQ(
        reading.clients,
        (QList<RouterClient>{{"aa:00:00:00:00:20", "192.168.1.20", "phone", "SSID1", {}, {}},
                             {"aa:00:00:00:00:30", "192.168.1.30", "laptop", "LAN1", {}, {}}}));
    EXPECT_EQ(reading.blocked, QSet<QString>{"aa:00:00:00:00:20"});
    // One view request serves the four status feeds, while the filter view is requested again
    // before each of its two feeds.
    EXPECT_EQ(targets(), (QStringList{"GET /?_type=menuView&_tag=localNetStatus&Menu3Location=0",
                                      "GET /?_type=menuData&_tag=wlan_status_lua.lua",
                                      "GET /?_type=menuData&_tag=eth_lanstatus_lua.lua",
                                      "GET /?_type=menuData&_tag=accessdev_ssiddev_lua.lua",
                                      "GET /?_type=menuData&_tag=accessdev_landevs_lua.lua",
                                      "GET /?_type=menuView&_tag=filterCriteria&Menu3Location=0",
                                      "GET /?_type=menuData&_tag=firewall_filterglobal_m.lua",
                                      "GET /?_type=menuView&_tag=filterCriteria&Menu3Location=0",
                                      "GET /?_type=menuData&_tag=firewall_macfilter_m.lua"}));
}

TEST_F(ZTEGatewayTest, SnapshotOfAnEndedSessionStopsAtTheWiFiFeed) {
    signIn();
    // The session is gone before the view request, but the failure only shows at the feed after
    // it, hence two requests.
    gateway.endSessionBeforeRequest(1);

    EXPECT_EQ(routerFailure(driver.snapshot()),
              RouterError::unexpected(QStringLiteral("The router ended the session.")));
    EXPECT_EQ(gateway.server().requests().size(), 2);
}

TEST_F(ZTEGatewayTest, BlockedSetIsAbsentOnlyWhenTheFilterCannotBeRead) {
    signIn();
    struct Case {
        const char* what;
        std::function<void()> script;
        // Empty means that the filter could not be read; an empty set means that it was read and
        // blocks nobody.
        std::optional<QSet<QString>> blocked;
    };
    // The cases run in order on one gateway, and each builds on the state left by the one before.
    // The rule added in the second is still there in the third, where the list names permitted
    // devices and so blocks none.
    const Case cases[] = {
        {"rule feed is a login page", [&] { gateway.htmlRuleFeed = true; }, std::nullopt},
        {"filter off with rules",
         [&] {
             gateway.htmlRuleFeed = false;
             gateway.macFilterEnabled = false;
             gateway.addRule("CV x", "Route", "aa:00:00:00:00:20");
         },
         QSet<QString>{}},
        {"allow list",
         [&] {
             gateway.macFilterEnabled = true;
             gateway.macFilterTarget = "Permit";
         },
         QSet<QString>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        const RouterSnapshot reading = runTask(driver.snapshot());
        EXPECT_EQ(reading.blocked, c.blocked);
        // Clients and links have to arrive even when the filter cannot be read.
        EXPECT_EQ(reading.clients.size(), 2);
        EXPECT_EQ(reading.links.size(), 3);
    }
}

TEST(ZTESnapshotParsersTest, WiFiLinksMergeByInstanceAndTakeTheirBand) {
    // R1 gives its band to the records that name it and is no link itself. The two AP2 records
    // merge: the later ESSID replaces Home, and the counts 10 and 20 come from one record each.
    // AP4, AP5 and AP6 are dropped because Enable has to be exactly 1 and an alias has to be
    // present.
    const QList<RouterLink> links = ZTERouter::parseWiFiLinks(records({
        P{{"_InstID", "R1"}, {"Band", "2.4GHz"}},
        P{{"Band", "ignored without an id"}},
        P{{"_InstID", "AP2"},
          {"Enable", "1"},
          {"Alias", "SSID2"},
          {"ESSID", "Home"},
          {"WLANViewName", "R1"},
          {"TotalBytesSent", "10"}},
        P{{"_InstID", "AP2"}, {"ESSID", "Later"}, {"TotalBytesReceived", "20"}},
        P{{"_InstID", "AP10"},
          {"Enable", "1"},
          {"Alias", "SSID10"},
          {"ESSID", ""},
          {"WLANViewName", "R1"}},
        P{{"_InstID", "AP3"},
          {"Enable", "1"},
          {"Alias", "SSID3"},
          {"WLANViewName", "R9"},
          {"TotalBytesSent", "1,000"},
          {"TotalBytesReceived", "1e3"}},
        P{{"_InstID", "AP4"}, {"Enable", "true"}, {"Alias", "SSID4"}},
        P{{"_InstID", "AP5"}, {"Alias", "SSID5"}},
        P{{"_InstID", "AP6"}, {"Enable", "1"}, {"ESSID", "no alias"}},
        P{{"_InstID", "AP7"},
          {"Enable", "1"},
          {"Alias", "SSID7"},
          {"TotalBytesSent", "+18446744073709551615"},
          {"TotalBytesReceived", " 5"}},
    }));

    // Text order puts 10 before 2. An empty ESSID is kept as it is, while a missing one falls back
    // to the alias. R9 matches no record, so SSID3 has no band. Counts that are not plain digits
    // with an optional plus become 0.
    EXPECT_EQ(links, (QList<RouterLink>{
                         {"SSID10", "Wi-Fi  (2.4GHz)", true, 0, 0},
                         {"SSID2", "Wi-Fi Later (2.4GHz)", true, 10, 20},
                         {"SSID3", "Wi-Fi SSID3", true, 0, 0},
                         {"SSID7", "Wi-Fi SSID7", true, 18446744073709551615ULL, 0},
                     }));
}

TEST(ZTESnapshotParsersTest, CablePortsAreThoseThatAreUpAndNamed) {
    // The status is compared with its case, so LAN1 with a lower-case up is dropped, as is the
    // port without a name.
    const QList<RouterLink> links = ZTERouter::parseCableLinks(records({
        P{{"AliasName", "LAN2"}, {"Status", "Up"}, {"BytesSent", "7"}, {"BytesReceived", "x"}},
        P{{"AliasName", "LAN1"}, {"Status", "up"}},
        P{{"AliasName", "LAN3"}, {"Status", "Down"}},
        P{{"Status", "Up"}},
        P{{"AliasName", "LAN4"}, {"Status", "Up"}, {"BytesSent", "18446744073709551616"}},
    }));

    // LAN4's count is 2^64, one more than 64 bits hold, and reads as 0 instead of wrapping or
    // hiding the port.
    EXPECT_EQ(links, (QList<RouterLink>{{"LAN2", "Cable port LAN2", false, 7, 0},
                                        {"LAN4", "Cable port LAN4", false, 0, 0}}));
}

TEST(ZTESnapshotParsersTest, ClientsComeOnePerRecordWithCanonicalMACs) {
    // The first two records are one device written in two ways; they are not merged. Records
    // without a valid MAC are dropped.
    const QList<RouterClient> clients = ZTERouter::parseClients(records({
        P{{"MACAddress", "AA-BB-CC-DD-EE-01"},
          {"IPAddress", "192.168.1.5"},
          {"HostName", "tv"},
          {"AliasName", "SSID1"}},
        P{{"MACAddress", "aa:bb:cc:dd:ee:01"},
          {"IPAddress", ""},
          {"HostName", ""},
          {"AliasName", ""}},
        P{{"MACAddress", "aa:bb:cc:dd:ee:02"}, {"IPAddress", "0.0.0.0"}},
        P{{"MACAddress", "not a mac"}, {"IPAddress", "192.168.1.9"}},
        P{{"IPAddress", "192.168.1.10"}},
    }));

    EXPECT_EQ(clients, (QList<RouterClient>{
                           {"aa:bb:cc:dd:ee:01", "192.168.1.5", "tv", "SSID1", {}, {}},
                           {"aa:bb:cc:dd:ee:01", {}, {}, "", {}, {}},
                           {"aa:bb:cc:dd:ee:02", {}, {}, "?", {}, {}},
                       }));
}

}  // namespace
}  // namespace velmora::test
