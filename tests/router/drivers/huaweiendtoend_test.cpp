// A Huawei gateway from detection to sign-out, through the driver contract and through the
// monitor, with real detection, RouterHTTP and the fake gateway over TLS on loopback.

#include "monitor/monitortexts.h"
#include "monitor/networkmonitor.h"
#include "router/drivers/huaweirouter.h"
#include "router/routerdetection.h"
#include "router/routerlog.h"
#include "support/drivertest.h"
#include "support/fakehuaweigateway.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/routermonitortest.h"
#include "support/runtask.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeHuaweiGateway;
using test::runTask;

QString phoneMAC() {
    return QStringLiteral("aa:00:00:00:00:%1").arg(20);
}

class HuaweiEndToEndTest : public test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        gateway.user = QStringLiteral("user%1").arg(1);
        gateway.password = QStringLiteral("s3cret-%1").arg(QChar(0xe9));
        FakeHuaweiGateway::Device phone{phoneMAC().toUpper(), phoneIP};
        phone.hostName = QStringLiteral("kids-phone");
        gateway.devices = {phone,
                           {QStringLiteral("AA:00:00:00:00:30"), QStringLiteral("192.168.1.30"),
                            QStringLiteral("LAN1")}};
        gateway.wifiNetworks = {
            {1, QStringLiteral("Home"), true, QStringLiteral("IGD.WiFi.Radio.1"), 100, 10}};
        gateway.cablePorts = {{1, 500, 50}};
    }

    // Nothing the gateway or the user holds secret reached the router log or a saved page.
    void expectNoSecretWrittenDown() const {
        EXPECT_FALSE(routerLogText().isEmpty());
        QStringList secrets{gateway.password,
                            QString::fromLatin1(gateway.password.toUtf8().toBase64())};
        for (const QByteArray& secret : gateway.issuedSecrets())
            secrets.append(QString::fromLatin1(secret));
        expectKeptSecret(secrets);
    }

    const QString phoneIP = QStringLiteral("192.168.1.20");
    test::ManualClock clock;
    FakeHuaweiGateway gateway{test::FakeHttpServer::Scheme::https};
};

TEST_F(HuaweiEndToEndTest, DetectSignInReadBlockReadBackUnblockSignOut) {
    RouterDetection detection = runTask(detectRouter(
        QStringLiteral("127.0.0.1"), test::routerHTTPFactory({&gateway.server()}), clock));
    ASSERT_EQ(detection.family, RouterFamily::huawei);
    RouterDriver& driver = *detection.driver;
    ASSERT_TRUE(dynamic_cast<HuaweiRouter*>(&driver));

    runTask(driver.signIn(gateway.user, gateway.password));
    const RouterSnapshot reading = runTask(driver.snapshot());
    EXPECT_EQ(reading.clients.size(), 2);
    EXPECT_EQ(reading.links.size(), 2);
    EXPECT_EQ(reading.blocked, QSet<QString>{});
    EXPECT_EQ(reading.takenAt, clock.now());

    runTask(driver.block(phoneMAC(), QStringLiteral("Kid's phone")));
    EXPECT_EQ(runTask(driver.blockedMACs()), QSet<QString>{phoneMAC()});
    ASSERT_EQ(gateway.rules.size(), 1);
    EXPECT_EQ(gateway.rules.first().name, "CV Kidsphone");
    EXPECT_TRUE(gateway.filterEnabled);

    runTask(driver.unblock(phoneMAC()));
    EXPECT_EQ(runTask(driver.blockedMACs()), QSet<QString>{});
    EXPECT_TRUE(gateway.rules.isEmpty());
    EXPECT_TRUE(gateway.filterEnabled);

    runTask(driver.signOut());
    EXPECT_EQ(gateway.signOuts(), 1);
    EXPECT_FALSE(gateway.hasSession());
    EXPECT_TRUE(gateway.protocolFaults().isEmpty())
        << gateway.protocolFaults().join(u'\n').toStdString();
    expectNoSecretWrittenDown();
}

// The monitor on a network whose gateway, 127.0.0.1, is the fake Huawei gateway.
class HuaweiMonitorTest : public HuaweiEndToEndTest {
protected:
    void SetUp() override {
        HuaweiEndToEndTest::SetUp();
        test::FakeScanSources* sources = nullptr;
        MonitorServices services =
            test::homeMonitorServices(clock,
                                      std::make_unique<NetworkRouterDetector>(
                                          test::routerHTTPFactory({&gateway.server()}), clock),
                                      signIns, &sources);
        const QString gatewayIP = QStringLiteral("127.0.0.%1").arg(1);
        sources->network->gateway = gatewayIP;
        sources->findings.arpRows = {{gatewayIP, test::homeGatewayMAC, true},
                                     {phoneIP, phoneMAC(), true}};
        signIns.signIns.insert(test::homeGatewayMAC, RouterSignIn{gateway.user, gateway.password});
        monitor = std::make_unique<NetworkMonitor>(std::move(services));
        runTask(monitor->scan());
    }

    void TearDown() override {
        monitor.reset();
        HuaweiEndToEndTest::TearDown();
    }

    test::MemorySignInStore signIns;
    std::unique_ptr<NetworkMonitor> monitor;
};

TEST_F(HuaweiMonitorTest, BlockWhoseSessionEndsOnceAddsExactlyOneRuleAndRecordsIt) {
    ASSERT_EQ(gateway.signIns(), 1);
    ASSERT_EQ(gateway.signOuts(), 1);
    const Device phone = monitor->history()->devices.value(phoneMAC());
    ASSERT_EQ(phone.mac, phoneMAC());
    // The rule is added, then the gateway ends the session before the filter is read back.
    gateway.endSessionBefore(FakeHuaweiGateway::filterPagePath, 2);

    QCoro::Task<> block = monitor->blockDevice(phone, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() == 1; }, 20000));
    EXPECT_EQ(gateway.rules.size(), 1);
    clock.advance(NetworkMonitor::sessionRetryWait);
    runTask(std::move(block));

    EXPECT_EQ(gateway.appliedChanges(),
              (QStringList{QStringLiteral("add %1 %2")
                               .arg(HuaweiRouter::blockRuleName(phone.displayName()), phoneIP),
                           QStringLiteral("set on")}));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_EQ(monitor->blockedMACs(), QSet<QString>{phoneMAC()});
    ASSERT_TRUE(monitor->history()->blocks);
    EXPECT_TRUE(monitor->history()->blocks->contains(phoneMAC()));
    EXPECT_EQ(routerLogText().count(monitortexts::sessionRetryLogLine()), 1);
    EXPECT_EQ(gateway.signIns(), 3);
    EXPECT_FALSE(gateway.hasSession());
    expectNoSecretWrittenDown();
}

// The gateway makes the deletion but answers every reading of its filter after it with a short
// error page. That is the gateway failing, not the session ending: one sign-in, no second
// attempt, and the failure says what the gateway answered.
TEST_F(HuaweiMonitorTest, AnErrorPageAfterAChangeIsNoEndedSession) {
    const Device phone = monitor->history()->devices.value(phoneMAC());
    runTask(monitor->blockDevice(phone, std::nullopt));
    ASSERT_EQ(monitor->blockError(), std::nullopt);
    ASSERT_EQ(gateway.rules.size(), 1);
    const int signInsBefore = gateway.signIns();
    gateway.shortErrorPages = true;
    // Readings 1 and 2 give the rule and the deletion's token; every one after fails.
    gateway.failAfterServing(FakeHuaweiGateway::filterPagePath, 3, 100);

    QCoro::Task<> unblock = monitor->unblockDevice(phoneMAC());
    ASSERT_TRUE(QTest::qWaitFor([&] { return unblock.isReady() || clock.sleepers() > 0; }, 20000));
    EXPECT_EQ(clock.sleepers(), 0) << "the monitor waits to sign in again";
    clock.advance(NetworkMonitor::sessionRetryWait);
    runTask(std::move(unblock));

    EXPECT_TRUE(gateway.rules.isEmpty());
    EXPECT_EQ(gateway.signIns(), signInsBefore + 1);
    EXPECT_EQ(routerLogText().count(monitortexts::sessionRetryLogLine()), 0);
    const std::optional<QString> error = monitor->blockError();
    ASSERT_TRUE(error);
    EXPECT_NE(*error, RouterError::sessionExpired().description());
    EXPECT_TRUE(error->contains(QStringLiteral("500"))) << error->toStdString();
    EXPECT_FALSE(gateway.hasSession());
}

// The phone's timed block is recorded with the address its rule names; then the phone leaves
// and a newcomer gets that address.
class HuaweiDepartureTest : public HuaweiMonitorTest {
protected:
    void blockPhoneThenHandItsAddressOn() {
        const Device phone = monitor->history()->devices.value(phoneMAC());
        runTask(monitor->blockDevice(phone, clock.now().addSecs(900)));
        ASSERT_EQ(monitor->blockError(), std::nullopt);
        ASSERT_EQ(gateway.rules.size(), 1);
        EXPECT_EQ(loadHistory(test::homeGatewayMAC).blocks->value(phoneMAC()).address, phoneIP);
        gateway.devices.first().mac = newcomerMAC.toUpper();
    }

    Device newcomer() const {
        Device device;
        device.mac = newcomerMAC;
        return device;
    }

    const QString newcomerMAC = QStringLiteral("aa:00:00:00:00:%1").arg(50);
};

TEST_F(HuaweiDepartureTest, ATimedBlockIsLiftedFromTheAddressItWasMadeFor) {
    blockPhoneThenHandItsAddressOn();
    // A poll shows the newcomer behind the rule; the phone, unlisted, keeps its record and is
    // still shown as blocked.
    clock.advance(301s);
    runTask(monitor->scan());
    EXPECT_EQ(monitor->blockedMACs(), (QSet<QString>{newcomerMAC, phoneMAC()}));
    ASSERT_TRUE(monitor->history()->blocks->contains(phoneMAC()));

    clock.advance(600s);
    runTask(monitor->expireBlocks());

    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_TRUE(gateway.rules.isEmpty());
    EXPECT_TRUE(monitor->blockedMACs().isEmpty());
    EXPECT_FALSE(monitor->history()->blocks->contains(phoneMAC()));
}

// The newcomer blocked on the same rule: lifting the phone's block must not lift the newcomer's.
TEST_F(HuaweiDepartureTest, ARuleAnotherRecordedBlockStandsOnStays) {
    blockPhoneThenHandItsAddressOn();
    runTask(monitor->blockDevice(newcomer(), std::nullopt));
    ASSERT_EQ(monitor->blockError(), std::nullopt);
    ASSERT_EQ(gateway.rules.size(), 1);

    clock.advance(901s);
    runTask(monitor->expireBlocks());

    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_FALSE(monitor->history()->blocks->contains(phoneMAC()));
    EXPECT_EQ(gateway.rules.size(), 1);
    EXPECT_EQ(monitor->blockedMACs(), QSet<QString>{newcomerMAC});
    EXPECT_EQ(monitor->history()->blocks->value(newcomerMAC).address, phoneIP);
}

}  // namespace
}  // namespace velmora
