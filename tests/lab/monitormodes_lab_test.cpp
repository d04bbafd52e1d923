// The modes that drive a monitor of their own ("--scan", "--app-block-test") run whole inside the
// lab against an ASUS router at the gateway, with the sign-in saved in the session's throw-away
// keyring: the real keyring answers after the scan's first lookup has begun, so the scan's poll
// shares that lookup.
#include "router/signinstore.h"
#include "support/fakeasusrouter.h"
#include "support/qtprinters.h"
#include "support/routerlabtest.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class MonitorModesLabTest : public RouterLabTest {};

TEST_F(MonitorModesLabTest, BothModesReadTheRouterWithTheSavedSignIn) {
    LabConfig config;
    // A gateway MAC of this test's own: the keyring item stored under it is seen by nobody else.
    config.gatewayMAC = QStringLiteral("02:00:5e:22:%1").arg(QStringLiteral("00:01"));
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10")),
                    labHost(QStringLiteral("00:1b:63:84:45:%1").arg(QStringLiteral("e6")))};
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    const QString user = QStringLiteral("root-%1").arg(22);
    const QString password = QStringLiteral("lab-s3cret-%1").arg(22);
    ASSERT_EQ(storeRouterSignIn(user, password, lab->gateway().mac), keyringStatus::success);
    const auto forgetSignIn = qScopeGuard([&] { deleteRouterSignIn(lab->gateway().mac); });

    // The router names the studio's host and blocks a tablet that is away.
    FakeASUSRouter router;
    router.user = user;
    router.password = password;
    const LabNode& studio = lab->host(1);
    router.clients.insert(studio.mac, FakeASUSRouter::clientEntry(studio.mac.toUpper(), studio.ip,
                                                                  QStringLiteral("Studio-TV")));
    const QString tabletMAC = QStringLiteral("00:1b:63:00:00:%1").arg(77);
    router.nvram = {{"MULTIFILTER_ALL", "1"},
                    {"MULTIFILTER_ENABLE", "2"},
                    {"MULTIFILTER_MAC", tabletMAC.toUpper()},
                    {"MULTIFILTER_DEVICENAME", "Tablet"}};
    ASSERT_TRUE(playRouterAtGateway(*lab, router));

    const auto run = [&](const QString& mode) {
        QTemporaryDir home;
        EXPECT_TRUE(writeLabVendorCache(home.path(), "00:1B:63\tApple\tApple, Inc.\n"));
        const LabRunResult result = runProgram(
            *lab, home.path(),
            // No DNS-SD daemon: the monitor's browsing must not reach the machine's own.
            {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + home.path() +
                 QStringLiteral("/no-bus"),
             QStringLiteral("VELMORA_VENDOR_SOURCES=manuf=http://127.0.0.1:9/manuf"),
             QStringLiteral(VELMORA_EXECUTABLE), mode});
        EXPECT_TRUE(result.finished) << result.errors.toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        return QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts);
    };

    // One conversation, the first scan's poll; the second scan comes too soon for another.
    const QStringList scan = run(QStringLiteral("--scan"));
    const QString studioRow = QStringLiteral("● | %1 | %2 | Studio-TV | ").arg(studio.ip, studio.mac);
    EXPECT_EQ(scan.filter(studioRow).size(), 1) << scan.join(u'\n').toStdString();
    EXPECT_EQ(router.requestsTo("/login.cgi").size(), 1);

    // Three: the scan's poll, the block and the unblock.
    EXPECT_EQ(run(QStringLiteral("--app-block-test")),
              (QStringList{QStringLiteral("after scan: router blocked list = [\"%1\"]").arg(tabletMAC),
                           QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}));
    EXPECT_EQ(router.requestsTo("/login.cgi").size(), 4);

    // The router took every sign-in (it refuses all but the saved one), and each session ended.
    EXPECT_EQ(router.issuedTokens().size(), 4);
    EXPECT_TRUE(router.liveTokens().isEmpty());
}

}  // namespace
}  // namespace velmora::test
