/*
 * Runs the router diagnostics mode from start to end and checks what it prints, which router calls
 * it makes and what it leaves on disk. Each run scripts the local network and its neighbour-table
 * reads, hands the mode a detector and collects the printed lines. The mode looks for the
 * gateway's MAC, takes the sign-in saved under it, detects the router, signs in, saves the pages
 * and signs out; a failure at one step ends the run there. Most of the cases use a scripted router
 * that records its calls, while the last test uses the real network detector over HTTP. The
 * fixture also searches the output and the router log for the sign-in.
 */
#include "diagnostics/routerdiagnostics.h"

#include "router/routerlog.h"
#include "support/fakehttpserver.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/routermodetest.h"
#include "support/runtask.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

class RouterDiagnosticsTest : public RouterModeTest {
protected:
    // Runs the mode once on `network`, the neighbour table reads scripted, and returns its lines.
    QStringList run(std::optional<LocalNetwork> network, QList<QList<ARPEntry>> arpReads,
                    std::unique_ptr<RouterDetector> detector) {
        // The gateway has to be scripted before services() is called for the run, so that the mode
        // meets this network and these reads.
        scriptGateway(std::move(network), std::move(arpReads));
        QStringList lines;
        runTask(runRouterDiagnosticsCommand(
            services(std::move(detector)), [&lines](const QStringList& items) { lines.append(items.join(u' ')); }));
        return lines;
    }

    // Nothing the mode printed or logged may carry the sign-in.
    void expectNoSecretIn(const QStringList& lines) const {
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains(password)) << line.toStdString();
            EXPECT_FALSE(line.contains(user)) << line.toStdString();
        }
        QFile log(routerLogPath());
        // A run that stops early may leave no log, so a file that can't be opened is no failure.
        // In the log only the password is searched for.
        if (log.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains(password));
        }
    }
};

// The recorded calls show where a conversation ends. signOut is expected only after a sign-in that
// succeeded: a refused one leaves no session to close, and a run that never reached the router has
// no calls at all.
TEST_F(RouterDiagnosticsTest, EachOutcomePrintsItsLinesAndEndsTheConversationAsItShould) {
    const QString folder = appSupportPath() + QStringLiteral("/router-diagnostics");
    const QString signInCall = QStringLiteral("signIn ") + user + u' ' + password;
    const QString detectCall = QStringLiteral("detect ") + gatewayIP;
    const QList<ARPEntry> strangers{strangerRow};
    const RouterError refusal = RouterError::wrongPassword(QStringLiteral("Wrong password"));
    // The defaults describe a run that succeeds at the first echo, so a case names just what
    // differs. Designated initializers must follow the order of these fields.
    struct Case {
        const char* name;
        std::optional<LocalNetwork> network = homeNetwork();
        // One inner list for each read of the neighbour table, in the order the mode makes them.
        QList<QList<ARPEntry>> arpReads{};
        QString signInKey{};  // where the sign-in is saved
        bool routerAnswers = true;
        QList<RouterError> signInFailures{};
        int pagesSaved = 3;
        QStringList lines{};
        // One echo goes out per read: with an empty table, then strangers, then the gateway's row,
        // the count is 3.
        int echoes = 1;
        QStringList calls{};
    };
    const Case cases[] = {
        {.name = "no network", .network = std::nullopt, .signInKey = routerMAC,
         .lines = {QStringLiteral("no network")}, .echoes = 0},
        {.name = "gateway never listed", .arpReads = QList<QList<ARPEntry>>(5, strangers), .signInKey = routerMAC,
         .lines = {QStringLiteral("no saved router sign-in for this network (no router MAC)")}, .echoes = 5},
        {.name = "sign-in only under another key", .arpReads = {{gatewayRow}},
         .signInKey = QStringLiteral("a4:2b:b0:00:00:99"),
         .lines = {QStringLiteral("no saved router sign-in for this network (") + routerMAC + u')'}},
        {.name = "no router answers", .arpReads = {{gatewayRow}}, .signInKey = routerMAC, .routerAnswers = false,
         .lines = {QStringLiteral("no router answered at 192.168.1.1")}, .calls = {detectCall}},
        {.name = "sign-in refused", .arpReads = {{gatewayRow}}, .signInKey = routerMAC, .signInFailures = {refusal},
         .lines = {QStringLiteral("router family: Scripted"), QStringLiteral("login failed: ") + refusal.description()},
         .calls = {detectCall, signInCall}},
        {.name = "pages saved, found at the third attempt", .arpReads = {{}, strangers, {gatewayRow}},
         .signInKey = routerMAC,
         .lines = {QStringLiteral("router family: Scripted"), QStringLiteral("saved 3 pages to ") + folder},
         .echoes = 3, .calls = {detectCall, signInCall, QStringLiteral("pages"), QStringLiteral("signOut")}},
        {.name = "no page saved", .arpReads = {{gatewayRow}}, .signInKey = routerMAC, .pagesSaved = 0,
         .lines = {QStringLiteral("router family: Scripted"), QStringLiteral("saved 0 pages to ") + folder},
         .calls = {detectCall, signInCall, QStringLiteral("pages"), QStringLiteral("signOut")}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning the whole map drops the sign-in of the case before. With the key ending in 99,
        // the map holds a sign-in but none for the gateway's MAC, which is the case that must not
        // fall back to another router's entry.
        signIns.signIns = {{c.signInKey, RouterSignIn{user, password}}};
        // Shared, because the detector is moved into the mode's services and the test still reads
        // the recorded calls afterwards.
        auto router = std::make_shared<ScriptedRouter>();
        router->answers = c.routerAnswers;
        router->signInFailures = c.signInFailures;
        router->pagesSaved = c.pagesSaved;

        const QStringList lines = run(c.network, c.arpReads, std::make_unique<ScriptedRouterDetector>(router));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(gateway->echoes.size(), c.echoes);
        EXPECT_EQ(router->calls, c.calls);
        expectNoSecretIn(lines);
    }
}

// The printed lines are the same in all these cases, "saved 3 pages" included, because the count
// comes from the router's answer. Only the warnings tell the user that the folder couldn't be
// written.
TEST_F(RouterDiagnosticsTest, AFolderThatCannotTakeThePagesIsWarnedOfOnStandardError) {
    const QString folder = appSupportPath() + QStringLiteral("/router-diagnostics");
    const QString elsewhere = homePath() + QStringLiteral("/Documents");
    const QString linkRefused = folder + QStringLiteral(" is a symbolic link, which Velmora never writes through");
    struct Case {
        const char* name;
        // Puts the obstacle in place after the cleanup at the top of each round. It returns void
        // because a fatal gtest assertion needs that; such a failure leaves the lambda only, not
        // the test.
        std::function<void()> prepare;
        QStringList warnings;
    };
    const Case cases[] = {
        {"a writable folder", [] {}, {}},
        {"a link in the folder's place",
         [&] {
             QDir().mkpath(elsewhere);
             // The link's parent folder must exist, or the link can't be created.
             QDir().mkpath(appSupportPath());
             ASSERT_TRUE(QFile::link(elsewhere, folder));
         },
         {QStringLiteral("warning: can't write to ") + folder + QStringLiteral(": ") + linkRefused}},
        // The data folder's place is taken by a file: no folder can be made there.
        {"a data folder that cannot be made",
         [&] {
             // Opening for writing creates an empty file at this path. A later attempt to use the
             // path as a folder then fails with the system's "Not a directory".
             QFile blocker(appSupportPath());
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         {QStringLiteral("warning: can't write to ") + folder + QStringLiteral(": Not a directory")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order clears whatever the round before left: first a link in the folder's place,
        // then the data folder, then a file standing where the data folder belongs. Removing a
        // link leaves its target alone, and a step that finds nothing to remove fails without
        // effect, so the results are ignored.
        QFile::remove(folder);
        QDir(appSupportPath()).removeRecursively();
        QFile::remove(appSupportPath());
        c.prepare();
        signIns.signIns = {{routerMAC, RouterSignIn{user, password}}};
        auto router = std::make_shared<ScriptedRouter>();
        // The scripted router has to write for real here, since the warning depends on the file
        // system's answer.
        router->writesPages = true;
        scriptGateway(homeNetwork(), {{gatewayRow}});
        QStringList lines;
        QStringList warnings;
        // The second callback takes the warnings, which keeps them apart from the mode's normal
        // lines.
        runTask(runRouterDiagnosticsCommand(
            services(std::make_unique<ScriptedRouterDetector>(router)),
            [&](const QStringList& items) { lines.append(items.join(u' ')); },
            [&](const QStringList& items) { warnings.append(items.join(u' ')); }));
        EXPECT_EQ(lines, (QStringList{QStringLiteral("router family: Scripted"),
                                      QStringLiteral("saved 3 pages to ") + folder}));
        EXPECT_EQ(warnings, c.warnings);
        // A folder that doesn't exist lists no files, so this also holds in the first case, where
        // the link's target was never made.
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList()) << "nothing written through the link";
    }
}

TEST_F(RouterDiagnosticsTest, ARouterOfNoKnownFamilyIsAskedForItsStartPageOnly) {
    // Plain HTTP only: the HTTPS probe meets a closed port.
    ManualClock clock;
    FakeHttpServer http;
    http.setFallback([](const HttpRequest&) { return HttpResponse::text("<html><title>Gateway</title></html>"); });
    LocalNetwork network = homeNetwork();
    // The network's gateway and the neighbour row below must both carry the fake server's address:
    // the first is where the detector connects, the second is how the MAC, and with it the saved
    // sign-in, is found.
    network.gateway = http.host();
    signIns.signIns.insert(routerMAC, RouterSignIn{user, password});

    const QStringList lines = run(network, {{{http.host(), routerMAC, true}}},
                                  std::make_unique<NetworkRouterDetector>(routerHTTPFactory({&http}), clock));

    EXPECT_EQ(lines, (QStringList{QStringLiteral("router family: Unknown router"),
                                  QStringLiteral("login failed: This router model isn't supported yet. Press "
                                                 "Test connection in the app to save its pages so support can "
                                                 "be added.")}));
    // The single request is the detector's probe. The sign-in then fails without any traffic, so
    // the user name and password never leave for a router the program doesn't know.
    ASSERT_EQ(http.requests().size(), 1);
    EXPECT_EQ(http.requests()[0].target, QByteArray("/"));
    // The run stops before the page-saving step, so not even an empty folder may appear.
    EXPECT_FALSE(QDir(appSupportPath() + QStringLiteral("/router-diagnostics")).exists());
    expectNoSecretIn(lines);
}

}  // namespace
}  // namespace velmora::test
