// "velmora --router-diagnostics" run whole inside the lab: the program finds the gateway's MAC
// through its own echo, reads the sign-in saved under that MAC from the session's throw-away
// keyring, and talks to a FakeHttpServer playing the router at the gateway's address (plain HTTP
// only: the HTTPS probe is refused).
#include "router/signinstore.h"
#include "support/fakehttpserver.h"
#include "support/fakehuaweigateway.h"
#include "support/faketplinkrouter.h"
#include "support/fakexiaomirouter.h"
#include "support/fakeztegateway.h"
#include "support/routerlabtest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora::test {
namespace {

// One router the lab's gateway plays, and what the program must print against it.
struct RouterRow {
    const char* name;
    // Routes of the fake router at the gateway.
    std::function<void(FakeHttpServer&)> serve;
    // False stores nothing under the gateway's MAC, so the program has no sign-in to use and must
    // not send the router a single request.
    bool signInSaved = true;
    // "<mac>" stands for the gateway's MAC, "<folder>" for the home's router-diagnostics folder.
    QStringList lines;
    // What the router and the folder must show afterwards (the requests, the saved files).
    std::function<void(const FakeHttpServer& router, const QString& folder)> verify;
    // The router itself: a bare server, or a family's fake speaking its protocol.
    std::function<std::unique_ptr<FakeHttpServer>()> makeRouter = [] {
        // Enough for the rows that attach their routes or a gateway fake in serve. The TP-Link and
        // Xiaomi fakes are servers themselves, so those rows bring their own factory and leave
        // serve empty.
        return std::make_unique<FakeHttpServer>();
    };
};

// Sorted by name, so a row can compare the whole list at once: a file that is missing, unexpected
// or named differently fails it. A folder that doesn't exist gives an empty list.
QStringList savedFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Takes the lines as a copy, because the rows are const and the home folder is new on each pass,
// so its path can't be written in the table. A line without a placeholder comes back unchanged.
QStringList filledIn(QStringList lines, const QString& mac, const QString& folder) {
    for (QString& line : lines)
        line.replace(QStringLiteral("<mac>"), mac).replace(QStringLiteral("<folder>"), folder);
    return lines;
}

class RouterDiagnosticsLabTest : public RouterLabTest {};

// The lab and its gateway MAC are shared by the whole table, while the server and the home folder
// are new for each row, so requests and saved files can be counted without those of an earlier
// row.
TEST_F(RouterDiagnosticsLabTest, SignsInToTheRouterAtTheGatewayAndSavesItsPages) {
    LabConfig config;
    // A gateway MAC of this test's own: the keyring item stored under it is seen by nobody else.
    config.gatewayMAC = QStringLiteral("02:00:5e:18:%1").arg(QStringLiteral("00:01"));
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    // Distinctive texts, here "root-18" and "lab-s3cret-18", because the end of each pass searches
    // the output and the log for them; a common word could turn up there by chance.
    const QString user = QStringLiteral("root-%1").arg(18);
    const QString password = QStringLiteral("lab-s3cret-%1").arg(18);

    const QString noRouterFamilyMatches = QStringLiteral(
        "This router model isn't supported yet. Press Test connection in the app to save its pages "
        "so support can be added.");
    // Declared ahead of the table because its lambdas capture them by reference: serve fills the
    // pointer before the program runs, verify reads what the fake recorded and then clears it.
    std::unique_ptr<FakeZTEGateway> zte;
    std::unique_ptr<FakeHuaweiGateway> huawei;
    const RouterRow rows[] = {
        {"a ZTE gateway",
         [&](FakeHttpServer& router) {
             zte = std::make_unique<FakeZTEGateway>(router);
             zte->user = user;
             zte->password = password;
             // One menu page with one feed: the page's view, the feed's data and home.html make up
             // the 3 pages the program must report.
             zte->menuPages.insert(QStringLiteral("localNetStatus"),
                                   QStringLiteral("_tag=wlan_status_lua.lua"));
         },
         true,
         {QStringLiteral("router family: ZTE"), QStringLiteral("saved 3 pages to <folder>")},
         [&](const FakeHttpServer&, const QString& folder) {
             EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
                       (QStringList{QStringLiteral("data_localNetStatus__wlan_status_lua.lua"),
                                    QStringLiteral("home.html"),
                                    QStringLiteral("view_localNetStatus.html")}));
             // Exactly one of each: the pages are all read in a single session, and that session
             // is closed.
             EXPECT_EQ(zte->signIns(), 1);
             EXPECT_EQ(zte->signOuts(), 1);
             EXPECT_EQ(zte->protocolErrors(), QStringList{});
             // Let go while the server it was built on still exists; that server is destroyed at
             // the end of the loop's pass.
             zte.reset();
         }},
        {"a page no router family matches",
         [](FakeHttpServer& router) {
             router.setFallback([](const HttpRequest&) {
                 return HttpResponse::text("<html><title>Gateway</title></html>");
             });
         },
         true,
         {QStringLiteral("router family: Unknown router"), QStringLiteral("login failed: ") + noRouterFamilyMatches},
         [](const FakeHttpServer& router, const QString& folder) {
             // The detection probe alone; nothing saved.
             ASSERT_EQ(router.requests().size(), 1);
             // The ASSERT above leaves the lambda unless there is exactly one request, so the
             // index is in range.
             EXPECT_EQ(router.requests()[0].target, QByteArray("/"));
             EXPECT_FALSE(QFileInfo::exists(folder));
         }},
        {"no sign-in saved for the router",
         [](FakeHttpServer& router) {
             // The router would answer if asked, so an empty request list shows that the program
             // stopped for want of a sign-in, not because the router was out of reach.
             router.setFallback([](const HttpRequest&) { return HttpResponse::text("<html></html>"); });
         },
         false,
         {QStringLiteral("no saved router sign-in for this network (<mac>)")},
         [](const FakeHttpServer& router, const QString&) { EXPECT_TRUE(router.requests().isEmpty()); }},
        {"a Huawei gateway",
         [&](FakeHttpServer& router) {
             huawei = std::make_unique<FakeHuaweiGateway>(router);
             huawei->user = user;
             huawei->password = password;
         },
         true,
         {QStringLiteral("router family: Huawei"), QStringLiteral("saved 9 pages to <folder>")},
         [&](const FakeHttpServer&, const QString& folder) {
             const FakeHuaweiGateway& gateway = *huawei;
             EXPECT_EQ(gateway.signIns(), 1);
             EXPECT_EQ(gateway.signOuts(), 1);
             EXPECT_TRUE(gateway.protocolFaults().isEmpty())
                 << gateway.protocolFaults().join(u'\n').toStdString();
             const QStringList pages = savedFiles(folder);
             // Must agree with the 9 in the printed line; a change in what the program saves from
             // this gateway alters both.
             EXPECT_EQ(pages.size(), 9);
             EXPECT_TRUE(pages.contains(QStringLiteral("index.asp")));
             for (const QString& page : pages) {
                 QFile file(folder + u'/' + page);
                 const QByteArray content =
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                 // None of the secrets the gateway handed out may remain in a saved page; the
                 // message names the page that kept one.
                 for (const QByteArray& secret : gateway.issuedSecrets())
                     EXPECT_FALSE(content.contains(secret)) << page.toStdString();
             }
             huawei.reset();
         }},
        {"a TP-Link router",
         [](FakeHttpServer&) {},
         true,
         {QStringLiteral("router family: TP-Link"), QStringLiteral("saved 1 pages to <folder>")},
         [](const FakeHttpServer& router, const QString& folder) {
             EXPECT_EQ(savedFiles(folder), QStringList{"status_all.json"});
             // The cast holds because this row's makeRouter builds that very type, so the two must
             // change together. No live token means the program's session was ended.
             EXPECT_TRUE(static_cast<const FakeTPLinkRouter&>(router).liveTokens().isEmpty());
         },
         [&] {
             // The credentials are set before the server is put at the gateway. The lambda refers
             // to the test's own user and password, which outlive the table.
             auto router = std::make_unique<FakeTPLinkRouter>();
             router->user = user;
             router->password = password;
             return router;
         }},
        {"a Xiaomi router",
         [](FakeHttpServer&) {},
         true,
         {QStringLiteral("router family: Xiaomi"), QStringLiteral("saved 2 pages to <folder>")},
         [](const FakeHttpServer& router, const QString& folder) {
             EXPECT_EQ(savedFiles(folder),
                       (QStringList{"misystem__devicelist.json", "misystem__status.json"}));
             EXPECT_TRUE(static_cast<const FakeXiaomiRouter&>(router).currentToken().isEmpty());
         },
         [&] {
             auto router = std::make_unique<FakeXiaomiRouter>();
             router->user = user;
             router->password = password;
             return router;
         }},
    };

    for (const RouterRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<FakeHttpServer> served = row.makeRouter();
        FakeHttpServer& router = *served;
        ASSERT_TRUE(playRouterAtGateway(*lab, router));
        row.serve(router);
        // The MAC is the same for all rows, so the row without a sign-in also relies on the
        // earlier passes having deleted theirs.
        if (row.signInSaved) {
            ASSERT_EQ(storeRouterSignIn(user, password, lab->gateway().mac), keyringStatus::success);
        }

        QTemporaryDir home;
        const LabRunResult result =
            runProgram(*lab, home.path(),
                       {QStringLiteral(VELMORA_EXECUTABLE), QStringLiteral("--router-diagnostics")});
        // Done before the assertions, since a failing ASSERT returns from the test and would leave
        // the item in the keyring.
        deleteRouterSignIn(lab->gateway().mac);

        ASSERT_TRUE(result.finished) << result.output.toStdString() << result.errors.toStdString();
        // Zero also for the unsupported router and the missing sign-in: the program reports these
        // as results and does not exit with an error.
        EXPECT_EQ(result.exitCode, 0);
        const QString folder = supportFolder(home.path()) + QStringLiteral("/router-diagnostics");
        // The whole output is compared, in order, so an extra line fails as surely as a missing
        // one; blank lines don't count.
        EXPECT_EQ(QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts),
                  filledIn(row.lines, lab->gateway().mac, folder))
            << result.errors.toStdString();
        // An ASSERT that fails inside verify leaves just that lambda; the search below and the
        // remaining rows still run.
        row.verify(router, folder);

        for (const QByteArray& text : {result.output, result.errors, routerLogOf(home.path())}) {
            EXPECT_FALSE(text.contains(password.toUtf8())) << text.toStdString();
            EXPECT_FALSE(text.contains(user.toUtf8())) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace velmora::test
