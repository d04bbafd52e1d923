#include "support/fakefritzboxrouter.h"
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
    void start(QList<const FakeHttpServer*> servers, const QString& user) {
        signIns.signIns.insert(homeGatewayMAC, RouterSignIn{user, password});
        NetworkHistory history = loadHistory(homeGatewayMAC);
        history.blocks =
            QMap<QString, BlockEntry>{{phoneMAC, BlockEntry{std::nullopt, clock.now()}}};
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

    // The phone left: the box lists it inactive, and nobody it lists is blocked.
    box.hosts[0].active = false;
    ASSERT_TRUE(scanReadingTheRouter(signInsSeen));
    EXPECT_TRUE(monitor->blockedMACs().isEmpty());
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

}  // namespace
}  // namespace velmora::test
