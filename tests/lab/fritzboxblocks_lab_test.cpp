// The application itself in the lab with a FRITZ!Box at the gateway, which bars addresses rather
// than devices, and answers 714 for an address no host of its list holds, keeping its bar there.
// Two timed blocks ran out while the program was not running: the laptop's, which has left the
// box's list since, and the phone's, which came back on another address, where the box's owner
// has barred it by hand. Neither bar can be lifted while nobody holds its address: the records
// stay. Once the box lists a host at each address again, each bar is lifted where it was made and
// both records go; the owner's bar stays.
#include "model/networkhistory.h"
#include "support/fakefritzboxrouter.h"
#include "support/labapplication.h"
#include "support/routerlabtest.h"

#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class FritzBoxBlocksLabTest : public RouterLabTest {
protected:
    // The subnet's address ending in `last`.
    static QString labAddress(const Lab& lab, int last) {
        QString address = lab.gateway().ip;
        address.truncate(address.lastIndexOf(u'.') + 1);
        return address + QString::number(last);
    }

    const QString user = QStringLiteral("fritz-%1").arg(QStringLiteral("2f"));
    const QString password = QStringLiteral("lab-s3cret-%1").arg(QStringLiteral("2f"));
    FakeFritzBoxRouter box{user, password};
};

TEST_F(FritzBoxBlocksLabTest,
       BlocksThatRanOutAreLiftedWhereTheyWereMadeOnceTheBoxListsTheirAddress) {
    LabConfig config;
    config.gatewayMAC = QStringLiteral("02:00:5e:%1:00:01").arg(QStringLiteral("2f"));
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    ASSERT_TRUE(storeLabSignIn(*lab, user, password));

    const QString laptopMAC = QStringLiteral("02:00:00:00:00:%1").arg(31);
    const QString phoneMAC = QStringLiteral("02:00:00:00:00:%1").arg(32);
    const QString laptopIP = labAddress(*lab, 31);
    const QString phoneWasAt = labAddress(*lab, 32);
    const QString phoneIsAt = labAddress(*lab, 42);
    box.hosts = {
        {phoneMAC.toUpper(), phoneIsAt, QStringLiteral("phone"), QStringLiteral("802.11"), true}};
    box.disallowed = {laptopIP, phoneWasAt, phoneIsAt};
    ASSERT_TRUE(playRouterAtGateway(*lab, box.web));
    ASSERT_TRUE(playRouterAtGateway(*lab, box.tr064, 49000));

    QTemporaryDir home;
    ASSERT_TRUE(writeLabVendorCache(home.path(), "00:1B:63\tApple\tApple, Inc.\n"));
    NetworkHistory planted;
    planted.networkID = lab->gateway().mac;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    planted.blocks = QMap<QString, BlockEntry>{
        {laptopMAC, BlockEntry{now.addSecs(-60), now.addSecs(-960), laptopIP}},
        {phoneMAC, BlockEntry{now.addSecs(-30), now.addSecs(-930), phoneWasAt}}};
    const QString historyPath = LabApplication::plantHistory(home.path(), planted);
    ASSERT_FALSE(historyPath.isEmpty());
    LabApplication app(*lab, home.path());
    ASSERT_TRUE(app.started());

    const auto recorded = [&](const QString& mac) {
        return LabApplication::blockRecorded(historyPath, mac);
    };
    const auto releasesAt = [&](const QString& address) {
        qsizetype count = 0;
        for (const HttpRequest& request : box.tr064.requestsTo("/upnp/control/x_hostfilter"))
            if (request.body.contains("DisallowWANAccessByIP") &&
                request.body.contains(address.toUtf8() + "</NewIPv4Address>"))
                ++count;
        return count;
    };
    // Each lift is tried, refused, and tried again later.
    const bool triedTwice = QTest::qWaitFor(
        [&] {
            return !app.running() || (releasesAt(laptopIP) >= 2 && releasesAt(phoneWasAt) >= 2);
        },
        240000);
    ASSERT_TRUE(triedTwice) << app.diagnostics();
    ASSERT_TRUE(app.running()) << app.diagnostics();
    EXPECT_EQ(recorded(laptopMAC), true);
    EXPECT_EQ(recorded(phoneMAC), true);
    EXPECT_EQ(box.disallowed, (QSet<QString>{laptopIP, phoneWasAt, phoneIsAt}));

    // The laptop is back where it was, and a newcomer holds the phone's old address.
    box.hosts.append({laptopMAC.toUpper(), laptopIP, QStringLiteral("laptop"), std::nullopt, true});
    box.hosts.append({QStringLiteral("02:00:00:00:00:%1").arg(50), phoneWasAt,
                      QStringLiteral("newcomer"), std::nullopt, true});
    const bool settled = QTest::qWaitFor(
        [&] {
            return !app.running() || (box.disallowed == QSet<QString>{phoneIsAt} &&
                                      recorded(laptopMAC) == false && recorded(phoneMAC) == false);
        },
        240000);
    ASSERT_TRUE(settled) << app.diagnostics();
    ASSERT_TRUE(app.running()) << app.diagnostics();
    EXPECT_EQ(releasesAt(phoneIsAt), 0);
    EXPECT_TRUE(box.actions.contains(QStringLiteral("X_AVM-DE_GetHostListPath")));
    EXPECT_TRUE(box.complaints.isEmpty()) << box.complaints.join(u'\n').toStdString();

    EXPECT_TRUE(app.terminate()) << app.diagnostics();
    EXPECT_EQ(app.process().exitCode(), 0) << app.diagnostics();
}

}  // namespace
}  // namespace velmora::test
