// The application itself, started as a user starts it (no option) on this computer of the lab,
// with an ASUS router at the gateway, the sign-in saved in the session's throw-away keyring and
// a timed block that ran out while the program was not running: its first scan reads the router
// with that sign-in and lifts the block, and a SIGTERM ends it with every session signed out.
#include "model/networkhistory.h"
#include "support/asuslabtest.h"
#include "support/labapplication.h"

#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::test {
namespace {

class ApplicationLabTest : public ASUSLabTest {};

TEST_F(ApplicationLabTest, FirstScanReadsTheRouterAndLiftsABlockThatRanOut) {
    // The router still blocks the tablet, whose block ran out while the program was not running.
    Lab* lab = buildASUSLab(QStringLiteral("23"));
    ASSERT_TRUE(lab);

    QTemporaryDir home;
    ASSERT_TRUE(writeLabVendorCache(home.path(), "00:1B:63\tApple\tApple, Inc.\n"));
    NetworkHistory planted;
    planted.networkID = lab->gateway().mac;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    planted.blocks =
        QMap<QString, BlockEntry>{{tabletMAC, BlockEntry{now.addSecs(-60), now.addSecs(-3660)}}};
    const QString historyPath = LabApplication::plantHistory(home.path(), planted);
    ASSERT_FALSE(historyPath.isEmpty());
    LabApplication app(*lab, home.path());
    ASSERT_TRUE(app.started());

    // The fake refuses every sign-in but the saved one; a refused one hands out no token.
    const auto refusedSignIns = [&] {
        return router.requestsTo("/login.cgi").size() - router.issuedTokens().size();
    };
    const auto clientListRead = [&] {
        const QList<HttpRequest> hooks = router.requestsTo("/appGet.cgi");
        return std::any_of(hooks.cbegin(), hooks.cend(), [](const HttpRequest& request) {
            return request.body.contains("get_clientlist()");
        });
    };
    const auto routerBlocksTablet = [&] {
        return router.nvram.value(QStringLiteral("MULTIFILTER_MAC"))
            .contains(tabletMAC, Qt::CaseInsensitive);
    };
    const auto recordOnDisk = [&] { return LabApplication::blockRecorded(historyPath, tabletMAC); };
    // Also ends at the first refused sign-in, or when the program stops of its own accord.
    const bool settled = QTest::qWaitFor(
        [&] {
            return refusedSignIns() > 0 || !app.running() ||
                   (!router.issuedTokens().isEmpty() && clientListRead() && !routerBlocksTablet() &&
                    recordOnDisk() == false);
        },
        240000);
    ASSERT_TRUE(settled) << app.diagnostics();
    ASSERT_TRUE(app.running()) << app.diagnostics();
    EXPECT_EQ(refusedSignIns(), 0);
    EXPECT_FALSE(router.issuedTokens().isEmpty());
    EXPECT_TRUE(clientListRead());
    EXPECT_FALSE(routerBlocksTablet());
    EXPECT_EQ(recordOnDisk(), std::optional<bool>(false));

    // Ended as at logout: the program quits the way "Quit" does.
    ASSERT_TRUE(app.terminate()) << app.diagnostics();
    const std::string said = app.diagnostics();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(app.process().exitCode(), 0) << said;
    EXPECT_EQ(refusedSignIns(), 0);
    EXPECT_TRUE(router.liveTokens().isEmpty());
    EXPECT_EQ(said.find(password.toStdString()), std::string::npos);
    EXPECT_FALSE(routerLogOf(home.path()).contains(password.toUtf8()));
}

}  // namespace
}  // namespace velmora::test
