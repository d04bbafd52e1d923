// The ZTE and Huawei router modes run whole inside the lab: the program finds the gateway's MAC
// through its own echo, reads the sign-in saved under that MAC from the session's throw-away
// keyring, and talks to the fake gateway of the family listening at the gateway's address.
#include "router/signinstore.h"
#include "support/fakehttpserver.h"
#include "support/fakehuaweigateway.h"
#include "support/fakeztegateway.h"
#include "support/routerlabtest.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

class RouterModesLabTest : public RouterLabTest {};

// One run of the program against a fake gateway, and what it must print and leave.
struct ModeRow {
    const char* name;
    // Placed before the executable on the command line, so the settings reach this row's run
    // alone.
    QStringList environment;  // "CV_...=..."
    QStringList options;
    // Plays the family's gateway on the server at the gateway's address.
    std::function<void(FakeHttpServer& server)> serve;
    // The complete output in order, blank lines left out.
    QStringList lines;
    // What the gateway and the application-support folder must show afterwards.
    std::function<void(const QString& support)> verify;
};

// One lab and one stored sign-in serve the whole table; the server, the fake gateway and the home
// folder are made anew for each row, so rules, counters and files start from nothing.
TEST_F(RouterModesLabTest, EachModeTalksToTheGatewayOfTheNetwork) {
    LabConfig config;
    // A gateway MAC of this test's own: the keyring item stored under it is seen by nobody else.
    config.gatewayMAC = QStringLiteral("02:00:5e:19:%1").arg(QStringLiteral("00:01"));
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    const QString user = QStringLiteral("root-%1").arg(19);
    const QString password = QStringLiteral("lab-s3cret-%1").arg(19);

    // At most one of the two is set during a pass. The loop tells the family by which pointer
    // isn't null, so both must be empty again before the next row.
    std::unique_ptr<FakeZTEGateway> zte;
    std::unique_ptr<FakeHuaweiGateway> huawei;
    // Shared by the three ZTE rows, yet run once per pass: each gets a new gateway, and a filter
    // rule or sign-out from one row can't show up in the next.
    const auto serveZTE = [&](FakeHttpServer& server) {
        zte = std::make_unique<FakeZTEGateway>(server);
        zte->user = user;
        zte->password = password;
        // The feed named here is what --router-read must list after "feeds:", and it gives the
        // saved data file the end of its name, wlan_status_lua.lua.
        zte->menuPages.insert(QStringLiteral("statusPage"), QStringLiteral("_tag=wlan_status_lua.lua"));
    };
    const auto serveHuawei = [&](FakeHttpServer& server) {
        huawei = std::make_unique<FakeHuaweiGateway>(server);
        huawei->user = user;
        huawei->password = password;
    };
    const ModeRow rows[] = {
        {"--router-read", {}, {QStringLiteral("--router-read"), QStringLiteral("statusPage")}, serveZTE,
         {QStringLiteral("statusPage -> 24 bytes; feeds: wlan_status_lua.lua")},
         [&](const QString& support) {
             EXPECT_EQ(QDir(support + QStringLiteral("/router-diagnostics")).entryList(QDir::Files, QDir::Name),
                       (QStringList{QStringLiteral("read_data_statusPage__wlan_status_lua.lua"),
                                    QStringLiteral("read_view_statusPage.html")}));
             EXPECT_EQ(zte->signOuts(), 1);
         }},
        {"--router-block-test", {QStringLiteral("CV_NAME=lab_tv")}, {QStringLiteral("--router-block-test")},
         serveZTE,
         {QStringLiteral("before: MAC filter on, mode Discard, rules 0"),
          QStringLiteral("after block: rules = [\"CV labtv 02:00:00:00:00:01 Route id=IGD.FWMAC1\"]"),
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: MAC filter off, mode Discard")},
         [&](const QString&) {
             // Checks the gateway's own state against the last printed lines: the test rule is
             // gone and the filter is off, whatever the program claims.
             EXPECT_TRUE(zte->rules.isEmpty());
             EXPECT_FALSE(zte->macFilterEnabled);
             EXPECT_EQ(zte->signOuts(), 1);
         }},
        {"--router-name-test", {}, {QStringLiteral("--router-name-test")}, serveZTE,
         {QStringLiteral("OK    \"CV test\""), QStringLiteral("OK    \"CV Unknown\""),
          QStringLiteral("OK    \"CV Galaxy-\""), QStringLiteral("OK    \"CV B12-liv\""),
          QStringLiteral("final: MAC filter off, rules 0")},
         [&](const QString& support) {
             QFile log(support + QStringLiteral("/router-log.txt"));
             ASSERT_TRUE(log.open(QIODevice::ReadOnly));
             // One log entry for each of the four names tried, matching the four OK lines above.
             EXPECT_EQ(log.readAll().count("[http] name test: "), 4);
             EXPECT_EQ(zte->signOuts(), 1);
         }},
        {"--huawei-filter-status", {}, {QStringLiteral("--huawei-filter-status")}, serveHuawei,
         {QStringLiteral("IP filter off, mode 0, rules 0")},
         [&](const QString&) { EXPECT_EQ(huawei->signOuts(), 1); }},
        {"--huawei-block-test", {}, {QStringLiteral("--huawei-block-test")}, serveHuawei,
         {QStringLiteral("before: IP filter off, mode 0, rules 0"),
          QStringLiteral("after block: IP filter on, rules = [\"CV test Upstream ALL 192.168.1.250\"]"),
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: IP filter off, mode 0, rules 0")},
         [&](const QString&) {
             // As for ZTE, the gateway itself must hold no rule and have its filter off, in
             // agreement with the "restored" line.
             EXPECT_TRUE(huawei->rules.isEmpty());
             EXPECT_FALSE(huawei->filterEnabled);
             EXPECT_EQ(huawei->signOuts(), 1);
         }},
    };

    // Stored once, since every row signs in to the same gateway MAC, and deleted after the loop; a
    // row that removed it would leave the later ones without a sign-in.
    ASSERT_EQ(storeRouterSignIn(user, password, lab->gateway().mac), keyringStatus::success);
    for (const ModeRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeHttpServer router;
        ASSERT_TRUE(playRouterAtGateway(*lab, router));
        // The fake is attached before the program starts, so the first request already meets the
        // family's gateway.
        row.serve(router);

        QTemporaryDir home;
        const LabRunResult result =
            runProgram(*lab, home.path(),
                       row.environment + QStringList{QStringLiteral(VELMORA_EXECUTABLE)} + row.options);

        ASSERT_TRUE(result.finished) << result.output.toStdString() << result.errors.toStdString();
        EXPECT_EQ(result.exitCode, 0);
        // On a mismatch the raw output and the errors are shown too, as the program's own messages
        // usually tell which step went wrong.
        EXPECT_EQ(QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts), row.lines)
            << result.output.toStdString() << result.errors.toStdString();
        // Must come before the resets below, because the rows' lambdas dereference zte or huawei
        // without a check.
        row.verify(supportFolder(home.path()));
        // Null in the Huawei rows. Checked here for all rows of the family, so that a new row gets
        // the protocol check without asking for it.
        if (zte) {
            EXPECT_EQ(zte->protocolErrors(), QStringList{});
        }
        if (huawei) {
            EXPECT_EQ(huawei->protocolFaults(), QStringList{});
        }
        // Both go while this pass's server still exists. A ZTE fake kept longer would also be
        // checked again in the Huawei rows, with its old record.
        zte.reset();
        huawei.reset();

        // The log is read from the home folder, which therefore has to live until the end of the
        // pass.
        for (const QByteArray& text : {result.output, result.errors, routerLogOf(home.path())})
            EXPECT_FALSE(text.contains(password.toUtf8())) << text.toStdString();
    }
    deleteRouterSignIn(lab->gateway().mac);
}

}  // namespace
}  // namespace velmora::test
