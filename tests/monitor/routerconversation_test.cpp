#include "support/qtprinters.h"
#include "support/routermonitortest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

const QString networkChanged = QStringLiteral(
    "The network changed before the router could be reached, so nothing was sent to it. Try "
    "again.");

QCoro::Task<> setWhenDone(QCoro::Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

// Router conversations while the network changes under them, when the program quits, and when a
// driver breaks its contract.
class RouterConversationTest : public RouterMonitorTest {
protected:
    void SetUp() override {
        RouterMonitorTest::SetUp();
        scanned();
    }

    // The scans find a café whose router has the home router's address but is another router.
    void moveToCafe() {
        sources->network->ssid = jsonText("Cafe");
        sources->findings.arpRows[0].mac = cafeGatewayMAC;
    }

    int detections() const { return router->calls.filter(QStringLiteral("detect ")).size(); }

    const QString cafeGatewayMAC = jsonText("00:99:00:00:00:01");
    const QString tabletMAC = QStringLiteral("aa:00:00:00:00:%1").arg(21);
    const Device phone = deviceWithMAC(phoneMAC, "Den TV");
    const Device tablet = deviceWithMAC(tabletMAC, "Den TV");
};

TEST_F(RouterConversationTest, ConversationsWaitingForTheRouterSendNothingOnceTheNetworkChanged) {
    runTask(monitor->blockDevice(tablet, std::nullopt));
    router->calls.clear();
    router->changeDelay = 5s;
    QCoro::Task<> talking = monitor->blockDevice(phone, clock.now().addSecs(900));
    QCoro::Task<> block = monitor->blockDevice(
        deviceWithMAC(QStringLiteral("aa:00:00:00:00:%1").arg(22), "Den TV"), std::nullopt);
    QCoro::Task<> unblock = monitor->unblockDevice(tabletMAC);
    QCoro::Task<> test = monitor->refreshRouter();
    ASSERT_EQ(monitor->routerInUse(), true);

    moveToCafe();
    runTask(monitor->scan());
    ASSERT_EQ(monitor->history()->networkID, cafeGatewayMAC);
    clock.advance(5s);
    runTask(std::move(talking));
    runTask(std::move(block));
    runTask(std::move(unblock));
    runTask(std::move(test));

    // Only the change already talking to the home router went on; nobody signed in at the café
    // with the home router's password.
    EXPECT_EQ(router->calls,
              conversation({QStringLiteral("block ") + phoneMAC + QStringLiteral(" Den TV"),
                            QStringLiteral("blockedMACs")}));
    EXPECT_EQ(monitor->blockError(), networkChanged);
    EXPECT_EQ(monitor->routerStatus(), networkChanged);
    EXPECT_FALSE(monitor->routerBusy());
    EXPECT_FALSE(monitor->routerInUse());
    EXPECT_TRUE(monitor->blockInProgress().isEmpty());

    // The block made at home is recorded at home, where its end will be kept; the café's state
    // learns nothing of the home router.
    const QMap<QString, BlockEntry> home = *loadHistory(gatewayMAC).blocks;
    EXPECT_EQ(home.keys(), (QStringList{phoneMAC, tabletMAC}));
    EXPECT_EQ(home.value(phoneMAC).until, clock.now().addSecs(895));
    EXPECT_FALSE(monitor->history()->blocks);
    EXPECT_FALSE(loadHistory(cafeGatewayMAC).blocks);
    EXPECT_TRUE(monitor->blockedMACs().isEmpty());
}

TEST_F(RouterConversationTest, NothingStartsWhileTheScanHasNotYetLoadedTheNewNetworksHistory) {
    runTask(monitor->blockDevice(tablet, clock.now()));
    router->calls.clear();
    sources->sweepDelay = 2s;
    moveToCafe();
    QCoro::Task<> scan = monitor->scan();
    ASSERT_EQ(monitor->network()->ssid, QStringLiteral("Cafe"));
    ASSERT_EQ(monitor->history()->networkID, gatewayMAC);

    // A due block is left for the scan to lift on the network it finds.
    runTask(monitor->expireBlocks());
    EXPECT_FALSE(monitor->blockError());
    runTask(monitor->blockDevice(phone, std::nullopt));
    EXPECT_EQ(monitor->blockError(), networkChanged);
    runTask(monitor->refreshRouter());
    EXPECT_EQ(monitor->routerStatus(), networkChanged);
    EXPECT_FALSE(monitor->routerBusy());
    EXPECT_TRUE(router->calls.isEmpty());
    EXPECT_TRUE(loadHistory(gatewayMAC).blocks->contains(tabletMAC));

    clock.advance(2s);
    runTask(std::move(scan));
    // The café has no sign-in of its own.
    runTask(monitor->blockDevice(phone, std::nullopt));
    EXPECT_EQ(monitor->blockError(),
              QStringLiteral("Add your router's sign-in in Settings (Ctrl+,) to block devices."));
    EXPECT_TRUE(router->calls.isEmpty());
}

TEST_F(RouterConversationTest, QuittingStopsTheTimersAndWaitsBoundedForTheChangeUnderWay) {
    for (const Device& device :
         {phone, tablet, deviceWithMAC(QStringLiteral("aa:00:00:00:00:%1").arg(22), "Den TV")})
        runTask(monitor->blockDevice(device, clock.now().addSecs(60)));
    monitor->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->isScanning(); }, 5000));

    // The blocks fall due and the gateway stops answering: the expiry timer's first unblock hangs
    // in detection.
    router->calls.clear();
    router->detectDelay = 3600s;
    clock.advance(60s);
    ASSERT_EQ(detections(), 1);
    const int sweeps = sources->sweeps;

    bool quit = false;
    setWhenDone(monitor->prepareToQuit(), &quit);
    for (int step = 0; step < 30; ++step) {
        clock.advance(30s);
        QCoreApplication::processEvents();
        EXPECT_EQ(quit, step >= 1) << "after " << (step + 1) * 30 << " s";
    }
    // No timer started a scan or another conversation meanwhile.
    EXPECT_EQ(detections(), 1);
    EXPECT_EQ(sources->sweeps, sweeps);

    // The hung change ends in its own time and is recorded; the rest of its pass starts nothing.
    clock.advance(3600s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->routerInUse(); }, 5000));
    EXPECT_EQ(detections(), 1);
    EXPECT_EQ(loadHistory(gatewayMAC).blocks->size(), 2);
}

TEST_F(RouterConversationTest, ADriverThatThrowsAgainstItsContractStillFreesTheRouter) {
    struct Case {
        const char* what;
        QList<RouterError>* faults;
        std::function<QCoro::Task<>()> conversation;
    };
    const RouterError fault = RouterError::unexpected(QStringLiteral("driver fault"));
    const Case cases[] = {
        {"detection, block", &router->detectFaults,
         [&] { return monitor->blockDevice(phone, std::nullopt); }},
        {"sign-out, block", &router->signOutFaults,
         [&] { return monitor->blockDevice(phone, std::nullopt); }},
        {"detection, poll", &router->detectFaults, [&] { return monitor->scan(); }},
        {"sign-out, poll", &router->signOutFaults, [&] { return monitor->scan(); }},
        {"detection, test connection", &router->detectFaults,
         [&] { return monitor->refreshRouter(); }},
        {"sign-out, test connection", &router->signOutFaults,
         [&] { return monitor->refreshRouter(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.advance(NetworkMonitor::routerPollInterval);
        c.faults->append(fault);
        EXPECT_ANY_THROW(runTask(c.conversation()));
        EXPECT_FALSE(monitor->routerInUse());
        EXPECT_TRUE(monitor->blockInProgress().isEmpty());
        EXPECT_FALSE(monitor->routerBusy());
        EXPECT_FALSE(monitor->isScanning());

        // The next conversation gets the router.
        router->calls.clear();
        runTask(monitor->blockDevice(phone, std::nullopt));
        EXPECT_EQ(router->calls.first(), QStringLiteral("detect ") + gatewayIP);
        EXPECT_FALSE(monitor->blockError());
    }
}

}  // namespace
}  // namespace velmora::test
