// The application itself, started as a user starts it (no option) on this computer of the lab,
// with an ASUS router at the gateway, the sign-in saved in the session's throw-away keyring and
// a timed block that ran out while the program was not running: its first scan reads the router
// with that sign-in and lifts the block, and a SIGTERM ends it with every session signed out.
#include "model/networkhistory.h"
#include "support/asuslabtest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <signal.h>

namespace velmora::test {
namespace {

class ApplicationLabTest : public ASUSLabTest {};

// Saves `history` through the library into the program's folder under `home`; the file's path,
// empty when the save failed.
QString plantHistory(const QString& home, const NetworkHistory& history) {
    const QByteArray ownData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", ownData); });
    return history.save() ? historyFileURL(history.networkID) : QString();
}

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
    const QString historyPath = plantHistory(home.path(), planted);
    ASSERT_FALSE(historyPath.isEmpty());
    // The application is one per user: a runtime folder of its own keeps it from handing over to
    // a copy another test started.
    const QString runtime = home.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QStringList command =
        labHomeEnvironment(home.path()) +
        QStringList{QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                    QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                    // No DNS-SD daemon: the monitor's browsing must not reach the machine's own.
                    QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + home.path() +
                        QStringLiteral("/no-bus"),
                    QStringLiteral("VELMORA_VENDOR_SOURCES=manuf=http://127.0.0.1:9/manuf"),
                    QStringLiteral(VELMORA_EXECUTABLE)};
    const std::unique_ptr<QProcess> app = lab->start(lab->thisComputer(), command);
    ASSERT_TRUE(app);
    const auto stopApp = qScopeGuard([&] {
        if (app->state() != QProcess::NotRunning) {
            app->kill();
            app->waitForFinished();
        }
    });
    const auto diagnostics = [&] {
        return app->readAllStandardOutput().toStdString() +
               app->readAllStandardError().toStdString();
    };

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
    const auto recordOnDisk = [&]() -> std::optional<bool> {
        QFile file(historyPath);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const std::optional<NetworkHistory> history = decodeHistory(file.readAll());
        if (!history)
            return std::nullopt;
        return history->blocks && history->blocks->contains(tabletMAC);
    };
    // Also ends at the first refused sign-in, or when the program stops of its own accord.
    const bool settled = QTest::qWaitFor(
        [&] {
            return refusedSignIns() > 0 || app->state() == QProcess::NotRunning ||
                   (!router.issuedTokens().isEmpty() && clientListRead() && !routerBlocksTablet() &&
                    recordOnDisk() == false);
        },
        240000);
    ASSERT_TRUE(settled) << diagnostics();
    ASSERT_EQ(app->state(), QProcess::Running) << diagnostics();
    EXPECT_EQ(refusedSignIns(), 0);
    EXPECT_FALSE(router.issuedTokens().isEmpty());
    EXPECT_TRUE(clientListRead());
    EXPECT_FALSE(routerBlocksTablet());
    EXPECT_EQ(recordOnDisk(), std::optional<bool>(false));

    // Ended as at logout: the program quits the way "Quit" does.
    ASSERT_EQ(::kill(pid_t(app->processId()), SIGTERM), 0);
    const bool ended =
        QTest::qWaitFor([&] { return app->state() == QProcess::NotRunning; }, 120000);
    ASSERT_TRUE(ended) << diagnostics();
    const std::string said = diagnostics();
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(app->exitCode(), 0) << said;
    EXPECT_EQ(refusedSignIns(), 0);
    EXPECT_TRUE(router.liveTokens().isEmpty());
    EXPECT_EQ(said.find(password.toStdString()), std::string::npos);
    EXPECT_FALSE(routerLogOf(home.path()).contains(password.toUtf8()));
}

}  // namespace
}  // namespace velmora::test
