// The modes that drive a monitor of their own ("--scan", "--app-block-test") run whole inside the
// lab against an ASUS router at the gateway, with the sign-in saved in the session's throw-away
// keyring: the real keyring answers after the scan's first lookup has begun, so the scan's poll
// shares that lookup.
#include "support/asuslabtest.h"
#include "support/qtprinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class MonitorModesLabTest : public ASUSLabTest {};

TEST_F(MonitorModesLabTest, BothModesReadTheRouterWithTheSavedSignIn) {
    Lab* lab = buildASUSLab(QStringLiteral("22"));
    ASSERT_TRUE(lab);
    const LabNode& studio = lab->host(1);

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
