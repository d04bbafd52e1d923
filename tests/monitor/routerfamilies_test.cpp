/*
 * Runs the network monitor against TP-Link and Xiaomi drivers that talk to a fake router over
 * loopback, and checks both what the monitor reports and what the router ends up holding. A test
 * prepares its fake, passes it to monitorOf, which builds the monitor and completes a first scan,
 * and only then switches on any fault it needs. Time comes from one ManualClock, so blocks fall
 * due and retries come round only when a test advances it.
 */
#include "support/drivertest.h"
#include "support/faketplinkrouter.h"
#include "support/fakexiaomirouter.h"
#include "support/loopbackrouterdetector.h"
#include "support/routermonitortest.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The monitor over real detection and a family's real driver, its router a fake on 127.0.0.1.
class RouterFamilyMonitorTest : public DriverTest {
protected:
    static inline const QString phoneIP = QStringLiteral("192.168.1.20");

    // The monitor is destroyed while the fixture is still whole, before the base class takes down
    // what it set up.
    void TearDown() override {
        monitor.reset();
        DriverTest::TearDown();
    }

    // Everything but the detector comes from the scripted services; the detector is replaced so
    // that the monitor finds `routers` on loopback. The sign-in and the phone's ARP row are in
    // place before the scan runs. Because that scan completes here, a fault set on a fake before
    // this call could already affect it, so the tests set faults afterwards.
    NetworkMonitor& monitorOf(QList<const FakeHttpServer*> routers) {
        signIns.signIns.insert(homeGatewayMAC,
                               RouterSignIn{QStringLiteral("admin"), QStringLiteral("secret")});
        MonitorServices services =
            scriptedRouterServices(clock, std::make_shared<ScriptedRouter>(), signIns, &sources);
        services.routerDetector = std::make_unique<LoopbackRouterDetector>(routers, clock);
        sources->findings.arpRows.append({phoneIP, phoneMAC, true});
        monitor = std::make_unique<NetworkMonitor>(std::move(services));
        runTask(monitor->scan());
        return *monitor;
    }

    // Only the MAC is filled in, the key under which these tests look up blocks and their end
    // times.
    Device phone() const {
        Device device;
        device.mac = phoneMAC;
        return device;
    }

    const QString phoneMAC = QStringLiteral("aa:00:00:00:00:%1").arg(20);
    ManualClock clock;
    MemorySignInStore signIns;
    // Null until monitorOf has called scriptedRouterServices, which points it at the scan sources
    // of the monitor under construction.
    FakeScanSources* sources = nullptr;
    // Declared after the clock and the sign-in store, so it would be destroyed before them even
    // without the reset in TearDown.
    std::unique_ptr<NetworkMonitor> monitor;
};

TEST_F(RouterFamilyMonitorTest, TPLinkTestConnectionReadsItsClients) {
    FakeTPLinkRouter router(FakeHttpServer::Scheme::https);
    // One wireless host on band "5G" and nothing else: the monitor has to turn the band into the
    // link "Wi-Fi 5GHz", and the status counts one client and no networks.
    router.status =
        QJsonObject{{"access_devices_wireless_host",
                     QJsonArray{FakeTPLinkRouter::clientEntry(phoneMAC, phoneIP, "phone", "5G")}}};
    NetworkMonitor& m = monitorOf({&router});

    runTask(m.refreshRouter());

    EXPECT_EQ(m.routerStatus(),
              "Connected to TP-Link router: 1 devices, 0 active Wi-Fi networks/ports.");
    ASSERT_TRUE(m.routerSnapshot());
    EXPECT_EQ(m.routerSnapshot()->clients.first().linkID, "Wi-Fi 5GHz");
    // The conversation must sign out when it ends; a token still alive here would mean a session
    // left open on the router.
    EXPECT_TRUE(router.liveTokens().isEmpty());
    expectKeptSecret(router.secretsSeen());
}

TEST_F(RouterFamilyMonitorTest, XiaomiBlocksAndUnblocks) {
    FakeXiaomiRouter router(FakeHttpServer::Scheme::http, clock);
    // The router lists the MAC in upper case while the monitor is asked about it in lower case, so
    // the expectations below hold only if the two spellings are matched as one device.
    router.devices = {FakeXiaomiRouter::deviceEntry(phoneMAC.toUpper(), phoneIP, "phone", "1")};
    NetworkMonitor& m = monitorOf({&router});

    runTask(m.blockDevice(phone(), clock.now().addSecs(3600)));
    EXPECT_EQ(m.blockError(), std::nullopt);
    EXPECT_EQ(m.blockedMACs(), QSet<QString>{phoneMAC});
    // Read from the fake itself, so this proves the change reached the router and not just the
    // monitor's own state: wan is 0 for a blocked device and 1 again after the unblock.
    EXPECT_EQ(router.devices.first()["authority"].toObject()["wan"].toInt(), 0);

    runTask(m.unblockDevice(phoneMAC));
    EXPECT_EQ(m.blockError(), std::nullopt);
    EXPECT_TRUE(m.blockedMACs().isEmpty());
    EXPECT_EQ(router.devices.first()["authority"].toObject()["wan"].toInt(), 1);
    EXPECT_TRUE(router.currentToken().isEmpty());
    expectKeptSecret(router.secretsSeen());
}

TEST_F(RouterFamilyMonitorTest, AXiaomiChangeThatItsListDoesNotShowIsReportedAsNotMade) {
    FakeXiaomiRouter router(FakeHttpServer::Scheme::http, clock);
    router.devices = {FakeXiaomiRouter::deviceEntry(phoneMAC.toUpper(), phoneIP, "phone", "1")};
    NetworkMonitor& m = monitorOf({&router});
    // From here the fake acknowledges changes without making them, so only reading the device list
    // back can reveal the failure.
    router.changesIgnored = true;
    const QDateTime until = clock.now().addSecs(900);

    runTask(m.blockDevice(phone(), until));
    EXPECT_EQ(m.blockError(), "The router accepted the request but the block didn't take effect.");
    EXPECT_TRUE(m.blockedMACs().isEmpty());
    // Should the router apply it after all, the block still ends on time.
    EXPECT_EQ(m.blockedUntil(phoneMAC), until);
    EXPECT_TRUE(routerLogText().contains(
        QStringLiteral("BLOCK ERROR: The router accepted the request but the block didn't take "
                       "effect.")));

    // It did, later; now an unblock is acknowledged and not made, by the user and by expiry.
    QJsonObject blocked = router.devices.first();
    // Edits the fake's list by hand to stand for a block that took effect late. The monitor's
    // record still holds `until`, so the block can be lifted on time although it was reported as
    // failed.
    blocked["authority"] = QJsonObject{{"wan", 0}};
    router.devices.first() = blocked;
    runTask(m.unblockDevice(phoneMAC));
    EXPECT_EQ(m.blockError(), "The router still lists a block for this device.");
    EXPECT_EQ(m.blockedMACs(), QSet<QString>{phoneMAC});
    EXPECT_EQ(m.blockedUntil(phoneMAC), until);
    // One second past the 900 s block, so the record is due. The failed lift must leave the record
    // in place, or nothing would try again.
    clock.advance(901s);
    runTask(m.expireBlocks());
    EXPECT_EQ(m.blockError(), "The router still lists a block for this device.");
    EXPECT_EQ(m.blockedUntil(phoneMAC), until);

    // The next try comes 30 s after the failed one.
    router.changesIgnored = false;
    // The router would obey now, but no time has passed since the failed try, so this pass leaves
    // the block alone and the old error stays. After exactly 30 s the next pass lifts it.
    runTask(m.expireBlocks());
    EXPECT_EQ(m.blockError(), "The router still lists a block for this device.");
    clock.advance(30s);
    runTask(m.expireBlocks());
    EXPECT_EQ(m.blockError(), std::nullopt);
    EXPECT_TRUE(m.blockedMACs().isEmpty());
    EXPECT_EQ(m.blockedUntil(phoneMAC), std::nullopt);
}

// An unblock acknowledged with code 0 and ignored, whose list cannot be read after it: nothing
// shows the device unblocked, so its record stays and the next expiry pass lifts the block.
TEST_F(RouterFamilyMonitorTest, AnIgnoredXiaomiUnblockWithAnUnreadableListKeepsItsRecord) {
    FakeXiaomiRouter router(FakeHttpServer::Scheme::http, clock);
    router.devices = {FakeXiaomiRouter::deviceEntry(phoneMAC.toUpper(), phoneIP, "phone", "1")};
    NetworkMonitor& m = monitorOf({&router});
    const QDateTime until = clock.now().addSecs(900);
    runTask(m.blockDevice(phone(), until));
    ASSERT_EQ(m.blockedMACs(), QSet<QString>{phoneMAC});

    router.changesIgnored = true;
    // The request is handled first and its answer then replaced with a 500 page, so the unblock
    // itself is acknowledged and only the list read that should confirm it fails.
    router.replyAfterHandling(
        [](const HttpRequest& request) { return request.path.endsWith("/misystem/devicelist"); },
        HttpResponse::text("<html><body>Busy</body></html>", 500));
    runTask(m.unblockDevice(phoneMAC));
    EXPECT_EQ(m.blockError(),
              "The router took the request, but its blocked list couldn't be read to confirm the "
              "block was lifted: Unexpected reply from the router (500).");
    EXPECT_EQ(m.blockedUntil(phoneMAC), until);
    // The record must survive in the stored history as well as in memory, otherwise a restart
    // would forget when the block ends.
    EXPECT_EQ(loadHistory(homeGatewayMAC).blocks->value(phoneMAC).until, until);
    EXPECT_EQ(router.devices.first()["authority"].toObject()["wan"].toInt(), 0);

    router.changesIgnored = false;
    clock.advance(901s);
    runTask(m.expireBlocks());
    EXPECT_EQ(m.blockError(), std::nullopt);
    EXPECT_EQ(m.blockedUntil(phoneMAC), std::nullopt);
    EXPECT_EQ(router.devices.first()["authority"].toObject()["wan"].toInt(), 1);
}

TEST_F(RouterFamilyMonitorTest, AXiaomiSessionThatEndsDuringABlockIsSignedInAgainAndRetried) {
    FakeXiaomiRouter router(FakeHttpServer::Scheme::http, clock);
    router.devices = {FakeXiaomiRouter::deviceEntry(phoneMAC.toUpper(), phoneIP, "phone", "1")};
    NetworkMonitor& m = monitorOf({&router});
    // The fake drops the session once, just before a change, so the first attempt to block fails
    // and the second can succeed.
    router.sessionEndsBeforeChanges = 1;
    const qsizetype nonces = router.nonces().size();

    QCoro::Task<> block = m.blockDevice(phone(), std::nullopt);
    // The retry pauses on the manual clock, which nothing else moves. The test waits until that
    // sleep has begun, since an advance made earlier would not count towards it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() == 1; }));
    clock.advance(2s);
    runTask(std::move(block));

    EXPECT_EQ(m.blockError(), std::nullopt);
    EXPECT_EQ(m.blockedMACs(), QSet<QString>{phoneMAC});
    EXPECT_EQ(router.devices.first()["authority"].toObject()["wan"].toInt(), 0);
    // The same driver signed in a second time, with a nonce of its own.
    EXPECT_EQ(router.nonces().size(), nonces + 2);
    EXPECT_TRUE(router.currentToken().isEmpty());
}

TEST_F(RouterFamilyMonitorTest, AXiaomiPollWithoutTheDeviceListKeepsATimedBlock) {
    FakeXiaomiRouter router(FakeHttpServer::Scheme::http, clock);
    router.devices = {FakeXiaomiRouter::deviceEntry(phoneMAC.toUpper(), phoneIP, "phone", "1")};
    NetworkMonitor& m = monitorOf({&router});
    const QDateTime until = clock.now().addSecs(3600);
    runTask(m.blockDevice(phone(), until));
    ASSERT_EQ(m.blockedUntil(phoneMAC), until);

    // A missing list must not be taken for an empty one, which would make the phone look
    // unblocked. The 300 s advance makes a poll due again while the 3600 s block still has most of
    // its time left.
    router.listMissing = true;
    clock.advance(300s);
    runTask(m.scan());

    EXPECT_EQ(m.routerStatus(),
              "Router: The Xiaomi router didn't send its device list: Device "
              "list is not ready.");
    EXPECT_EQ(m.blockedUntil(phoneMAC), until);
    EXPECT_EQ(m.blockedMACs(), QSet<QString>{phoneMAC});
}

}  // namespace
}  // namespace velmora::test
