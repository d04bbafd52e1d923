// A Huawei gateway from detection to sign-out through the driver contract, with real detection,
// RouterHTTP and the fake gateway over TLS on loopback.

#include "router/drivers/huaweirouter.h"
#include "router/routerdetection.h"
#include "router/routerlog.h"
#include "support/fakehuaweigateway.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeHuaweiGateway;
using test::runTask;

QString phoneMAC() {
    return QStringLiteral("aa:00:00:00:00:%1").arg(20);
}

class HuaweiEndToEndTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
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

    QString routerLogText() const {
        QFile log(routerLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // Nothing the gateway or the user holds secret reached the router log.
    void expectNoSecretInTheLog() const {
        const QString log = routerLogText();
        EXPECT_FALSE(log.isEmpty());
        EXPECT_FALSE(log.contains(gateway.password));
        EXPECT_FALSE(log.contains(QString::fromLatin1(gateway.password.toUtf8().toBase64())));
        for (const QByteArray& secret : gateway.issuedSecrets())
            EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret.toStdString();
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
    expectNoSecretInTheLog();
}

}  // namespace
}  // namespace velmora
