#include "router/drivers/huaweirouter.h"
#include "support/fakefritzboxrouter.h"
#include "support/fakehuaweigateway.h"
#include "support/fakenetgearrouter.h"
#include "support/loopbackrouterdetector.h"
#include "support/routermonitortest.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// A monitor whose router is a family's fake, found by real detection on 127.0.0.1, with the
// phone's block on record.
class RouterBlockRecordsTest : public TempHomeTest {
protected:
    void start(QList<const FakeHttpServer*> servers, const QString& user,
               std::optional<BlockEntry> record = std::nullopt) {
        signIns.signIns.insert(homeGatewayMAC, RouterSignIn{user, password});
        NetworkHistory history = loadHistory(homeGatewayMAC);
        history.blocks = QMap<QString, BlockEntry>{
            {phoneMAC, record.value_or(BlockEntry{std::nullopt, clock.now()})}};
        history.save();
        FakeScanSources* sources = nullptr;
        MonitorServices services =
            scriptedRouterServices(clock, std::make_shared<ScriptedRouter>(), signIns, &sources);
        const ARPEntry phoneRow{phoneIP, phoneMAC, true};
        sources->findings.arpRows.append(phoneRow);
        services.routerDetector = std::make_unique<LoopbackRouterDetector>(servers, clock);
        monitor = std::make_unique<NetworkMonitor>(std::move(services));
    }

    void TearDown() override {
        monitor.reset();
        TempHomeTest::TearDown();
    }

    // A scan late enough for the router to be read again; `signIns` counts the router's sign-ins.
    bool scanReadingTheRouter(const std::function<qsizetype()>& signInsSeen) {
        clock.advance(301s);
        const qsizetype before = signInsSeen();
        runTask(monitor->scan());
        return signInsSeen() == before + 1 && monitor->routerLastUpdate() == clock.now();
    }

    bool hasBlockRecord() const {
        return monitor->history()->blocks && monitor->history()->blocks->contains(phoneMAC);
    }

    ManualClock clock;
    MemorySignInStore signIns;
    const QString password = jsonText("pa$$word");
    const QString phoneMAC = jsonText("aa:bb:cc:00:00:20");
    const QString phoneIP = jsonText("192.168.1.20");
    std::unique_ptr<NetworkMonitor> monitor;
};

TEST_F(RouterBlockRecordsTest, ANetgearErrorCodeKeepsTheRecordAndTheRealListDropsIt) {
    FakeNetgearRouter router{jsonText("admin"), password};
    router.devices = {{phoneMAC.toUpper(), phoneIP, jsonText("phone"), jsonText("5GHz")}};
    router.blockingEnabled = true;
    router.blocked = {phoneMAC.toUpper()};
    start(router.servers(), jsonText("admin"));
    const auto signInsSeen = [&] { return router.calls.count("5000 SOAPLogin"); };
    runTask(monitor->scan());
    ASSERT_EQ(monitor->blockedMACs(), QSet<QString>{phoneMAC});

    // The block list answers an error code: nothing is known about the blocks.
    router.forcedCodes.insert("GetBlockDeviceEnableStatus", "002");
    ASSERT_TRUE(scanReadingTheRouter(signInsSeen));
    EXPECT_TRUE(hasBlockRecord());
    EXPECT_TRUE(monitor->blockedMACs().contains(phoneMAC));

    // Someone lifted the block on the router: the record goes with it.
    router.forcedCodes.clear();
    router.blocked.clear();
    ASSERT_TRUE(scanReadingTheRouter(signInsSeen));
    EXPECT_FALSE(hasBlockRecord());
    EXPECT_TRUE(monitor->blockedMACs().isEmpty());
}

// A Netgear lists only the devices attached to it: a block of one that is away is judged by the
// router's answer, for block and unblock alike, and shown as that answer left it.
TEST_F(RouterBlockRecordsTest, ANetgearChangeOfADetachedDeviceKeepsItsRecordUntilTheDeviceIsListed) {
    FakeNetgearRouter router{jsonText("admin"), password};
    const QString upperMAC = phoneMAC.toUpper();
    router.devices = {{upperMAC, phoneIP, jsonText("phone"), jsonText("5GHz")},
                      {jsonText("AA:BB:CC:00:00:21"), jsonText("192.168.1.21"), jsonText("desk"),
                       jsonText("wired")}};
    start(router.servers(), jsonText("admin"));
    runTask(monitor->scan());
    ASSERT_FALSE(hasBlockRecord());
    router.detach(upperMAC);
    const QDateTime until = clock.now().addSecs(3600);

    runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), until));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_TRUE(router.blocked.contains(upperMAC));
    EXPECT_TRUE(monitor->blockedMACs().contains(phoneMAC));
    EXPECT_EQ(loadHistory(homeGatewayMAC).blocks->value(phoneMAC).until, until);

    // A reading that cannot show the device leaves its record and its end, and the device shown
    // as blocked, so that the block can be lifted by hand.
    clock.advance(301s);
    runTask(monitor->scan());
    EXPECT_EQ(monitor->routerLastUpdate(), clock.now());
    EXPECT_EQ(monitor->blockedUntil(phoneMAC), until);
    EXPECT_TRUE(monitor->blockedMACs().contains(phoneMAC));

    runTask(monitor->unblockDevice(phoneMAC));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_TRUE(router.blocked.isEmpty());
    EXPECT_FALSE(monitor->blockedMACs().contains(phoneMAC));
    EXPECT_FALSE(hasBlockRecord());

    // A refusal of a change on a device the list cannot show may come after the change was
    // made: the record stays, with its end, until a reading that lists the device tells.
    router.changeRefusal = QStringLiteral("002");
    runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), until));
    EXPECT_EQ(monitor->blockError(),
              QStringLiteral("The Netgear router refused the change (code 002)."));
    EXPECT_EQ(loadHistory(homeGatewayMAC).blocks->value(phoneMAC).until, until);
    router.attach(upperMAC);
    const auto signInsSeen = [&] { return router.calls.count("5000 SOAPLogin"); };
    clock.advance(301s);
    ASSERT_TRUE(scanReadingTheRouter(signInsSeen));
    EXPECT_FALSE(monitor->blockedMACs().contains(phoneMAC));
    EXPECT_FALSE(hasBlockRecord());
    EXPECT_EQ(router.complaints, QStringList{});
}

TEST_F(RouterBlockRecordsTest, AFritzBoxDeviceThatIsOfflineKeepsItsRecord) {
    FakeFritzBoxRouter box{jsonText("fritz1234"), password};
    box.hosts = {{phoneMAC.toUpper(), phoneIP, jsonText("phone"), jsonText("802.11"), true},
                 {jsonText("AA:BB:CC:00:00:21"), jsonText("192.168.1.21"), jsonText("desk"),
                  jsonText("Ethernet"), true}};
    box.disallowed = {phoneIP};
    start(box.servers(), jsonText("fritz1234"));
    const auto signInsSeen = [&] { return box.actions.count("GetHostNumberOfEntries"); };
    runTask(monitor->scan());
    ASSERT_EQ(monitor->blockedMACs(), QSet<QString>{phoneMAC});

    // The phone left: the box lists it inactive, and nobody it lists is blocked. Its record
    // stands, and so it is still shown as blocked: the user can lift it.
    box.hosts[0].active = false;
    ASSERT_TRUE(scanReadingTheRouter(signInsSeen));
    EXPECT_EQ(monitor->blockedMACs(), QSet<QString>{phoneMAC});
    EXPECT_TRUE(hasBlockRecord());

    // Its session over, the box's host list is an error page: the record stays too.
    box.hosts[0].active = true;
    box.staleHostListPath = true;
    clock.advance(301s);
    runTask(monitor->scan());
    EXPECT_TRUE(hasBlockRecord());

    // Back and listed as allowed, the phone's record goes.
    box.staleHostListPath = false;
    box.disallowed.clear();
    ASSERT_TRUE(scanReadingTheRouter(signInsSeen));
    EXPECT_FALSE(hasBlockRecord());
}

// A Huawei gateway blocks by address: the phone's rule is on 192.168.1.20, which a newcomer
// holds now. A rule of ours stands no longer than the record that lifts it.
class HuaweiBlockRecordsTest : public RouterBlockRecordsTest {
protected:
    // The gateway, with the stored password, and its list: the newcomer at the phone's address, and the phone at `phoneAt`.
    void listDevices(FakeHuaweiGateway& gateway, const std::optional<QString>& phoneAt) const {
        gateway.password = password;
        gateway.devices = {{newcomerMAC.toUpper(), phoneIP}};
        if (phoneAt)
            gateway.devices.append({phoneMAC.toUpper(), *phoneAt});
    }

    void addOurRule(FakeHuaweiGateway& gateway, const QString& address) const {
        FakeHuaweiGateway::Rule rule;
        rule.name = HuaweiRouter::blockRuleName(jsonText("phone"));
        rule.sourceStart = address;
        gateway.filterEnabled = true;
        gateway.addRule(rule);
    }

    static QStringList ruleAddresses(const FakeHuaweiGateway& gateway) {
        QStringList addresses;
        for (const FakeHuaweiGateway::Rule& rule : gateway.rules)
            addresses.append(rule.sourceStart);
        return addresses;
    }

    const QString newcomerMAC = jsonText("aa:bb:cc:00:00:50");
    const QString movedIP = jsonText("192.168.1.21");
};

TEST_F(HuaweiBlockRecordsTest, ARecordStandsWhileItsRuleMayAndItsEndLiftsTheRule) {
    struct Case {
        const char* what;
        std::optional<QString> recordedAddress;  // none: a record of an older release
        std::optional<QString> phoneAt;          // none: the phone left
        bool ruleStands;
        bool recordKept;
        // An older record cannot tell its rule from one made for the device at that address now
        // (by the app on another computer, say): a rule a listed device holds stays.
        bool ruleLiftedAtEnd = true;
    };
    const Case cases[] = {
        {"an older record, the phone gone", std::nullopt, std::nullopt, true, true, false},
        {"an older record, the phone moved", std::nullopt, movedIP, true, true, false},
        {"the rule's address recorded, the phone moved", phoneIP, movedIP, true, true},
        {"the rule's address recorded, the phone moved, the rule lifted on the router", phoneIP,
         movedIP, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHuaweiGateway gateway;
        listDevices(gateway, c.phoneAt);
        if (c.ruleStands)
            addOurRule(gateway, phoneIP);
        start({&gateway.server()}, gateway.user,
              BlockEntry{clock.now().addSecs(900), clock.now(), c.recordedAddress});
        runTask(monitor->scan());
        EXPECT_EQ(monitor->routerLastUpdate(), clock.now());
        EXPECT_EQ(hasBlockRecord(), c.recordKept);
        if (c.recordKept) {
            // A phone the gateway does not list stays shown as blocked while its record stands.
            QSet<QString> shownBlocked{newcomerMAC};
            if (!c.phoneAt)
                shownBlocked.insert(phoneMAC);
            EXPECT_EQ(monitor->blockedMACs(), shownBlocked);
            clock.advance(901s);
            runTask(monitor->expireBlocks());

            EXPECT_EQ(monitor->blockError(), std::nullopt);
            EXPECT_FALSE(hasBlockRecord());
            if (c.ruleLiftedAtEnd) {
                EXPECT_EQ(ruleAddresses(gateway), QStringList());
                EXPECT_TRUE(monitor->blockedMACs().isEmpty());
            } else {
                EXPECT_EQ(ruleAddresses(gateway), QStringList{phoneIP});
                EXPECT_EQ(monitor->blockedMACs(), QSet<QString>{newcomerMAC});
            }
        }
        EXPECT_TRUE(gateway.protocolFaults().isEmpty());
        // Its router goes with this case.
        monitor.reset();
    }
}

// The phone moved since its timed block: blocking it again lifts the rule on its old address,
// and the record names the new one before the gateway hears of the new rule.
TEST_F(HuaweiBlockRecordsTest, ABlockIsRecordedWithItsAddressBeforeTheRuleIsMade) {
    FakeHuaweiGateway gateway;
    listDevices(gateway, movedIP);
    addOurRule(gateway, phoneIP);
    start({&gateway.server()}, gateway.user,
          BlockEntry{clock.now().addSecs(900), clock.now(), phoneIP});
    runTask(monitor->scan());
    ASSERT_TRUE(hasBlockRecord());
    std::optional<QString> onDiskAtTheAdd;
    gateway.server().setObserver([&](const HttpRequest& request) {
        if (request.path.endsWith("/add.cgi"))
            onDiskAtTheAdd = loadHistory(homeGatewayMAC).blocks.value().value(phoneMAC).address;
    });

    runTask(monitor->blockDevice(monitor->history()->devices.value(phoneMAC), std::nullopt));

    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_EQ(onDiskAtTheAdd, movedIP);
    EXPECT_EQ(ruleAddresses(gateway), QStringList{movedIP});
    EXPECT_EQ(monitor->blockedMACs(), QSet<QString>{phoneMAC});
    const BlockEntry record = loadHistory(homeGatewayMAC).blocks.value().value(phoneMAC);
    EXPECT_EQ(record.address, movedIP);
    EXPECT_EQ(record.until, std::nullopt);
}

// The phone was blocked at 192.168.1.20 and moved; the newcomer took the address and was blocked
// as well. The rule there stays until the last record on it ends: the phone's end drops its
// record and changes nothing on the gateway, the newcomer's end lifts the rule.
TEST_F(HuaweiBlockRecordsTest, ARuleTwoRecordsStandOnStaysUntilTheLastEnds) {
    FakeHuaweiGateway gateway;
    listDevices(gateway, movedIP);
    addOurRule(gateway, phoneIP);
    start({&gateway.server()}, gateway.user,
          BlockEntry{clock.now().addSecs(900), clock.now().addSecs(-600), phoneIP});
    NetworkHistory history = loadHistory(homeGatewayMAC);
    history.blocks->insert(newcomerMAC,
                           BlockEntry{clock.now().addSecs(1800), clock.now().addSecs(-60), phoneIP});
    ASSERT_TRUE(history.save());
    runTask(monitor->scan());
    ASSERT_TRUE(hasBlockRecord());
    const qsizetype changes = gateway.server().requestsTo("/html/bbsp/ipincoming/del.cgi").size();

    clock.advance(901s);
    runTask(monitor->scan());
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_FALSE(hasBlockRecord());
    EXPECT_TRUE(monitor->history()->blocks->contains(newcomerMAC));
    EXPECT_EQ(ruleAddresses(gateway), QStringList{phoneIP});
    EXPECT_EQ(gateway.server().requestsTo("/html/bbsp/ipincoming/del.cgi").size(), changes);
    EXPECT_EQ(monitor->blockedMACs(), QSet<QString>{newcomerMAC});

    clock.advance(900s);
    runTask(monitor->scan());
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_TRUE(monitor->history()->blocks->isEmpty());
    EXPECT_TRUE(gateway.rules.isEmpty());
    EXPECT_TRUE(gateway.protocolFaults().isEmpty());
}

// A gateway too busy to sign anyone in answers its login with a server error: polling and
// expiry carry on at their next pass instead of stopping for a wrong password.
TEST_F(HuaweiBlockRecordsTest, ABusySignInPageIsTriedAgainAtTheNextPass) {
    FakeHuaweiGateway gateway;
    listDevices(gateway, std::nullopt);
    addOurRule(gateway, phoneIP);
    start({&gateway.server()}, gateway.user,
          BlockEntry{clock.now().addSecs(-1), clock.now().addSecs(-900), phoneIP});
    gateway.busyAnswers["/login.cgi"] = 2;

    // The scan's poll and its expiry pass each meet the busy page.
    runTask(monitor->scan());
    EXPECT_FALSE(monitor->routerPaused());
    EXPECT_TRUE(monitor->routerStatus().contains(u"Couldn't reach the router"))
        << monitor->routerStatus().toStdString();
    EXPECT_TRUE(hasBlockRecord());
    EXPECT_EQ(ruleAddresses(gateway), QStringList{phoneIP});
    EXPECT_EQ(gateway.signIns(), 0);

    // The timer's next pass, 30 s on.
    clock.advance(30s);
    runTask(monitor->expireBlocks());
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_FALSE(hasBlockRecord());
    EXPECT_TRUE(gateway.rules.isEmpty());

    EXPECT_TRUE(scanReadingTheRouter([&] { return gateway.signIns(); }));
    EXPECT_FALSE(monitor->routerPaused());
}

}  // namespace
}  // namespace velmora::test
