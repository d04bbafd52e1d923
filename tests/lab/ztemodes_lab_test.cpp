// The ZTE router modes run whole inside the lab: the program finds the gateway's MAC
// through its own echo, reads the sign-in saved under that MAC from the session's throw-away
// keyring, and talks to the fake ZTE gateway listening at the gateway's address.
#include "router/signinstore.h"
#include "support/fakehttpserver.h"
#include "support/fakeztegateway.h"
#include "support/labtest.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

class ZTEModesLabTest : public LabTest {
protected:
    void SetUp() override {
        LabTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before going on.
        if (IsSkipped())
            return;
        if (qEnvironmentVariableIsEmpty("VELMORA_TEST_KEYRING"))
            GTEST_SKIP() << "needs the unlocked test keyring: run through scripts/test-session.sh";
    }
};

// One run of the program against the gateway, and what it must print and leave.
struct ModeRow {
    const char* name;
    QStringList arguments;  // the options, and environment settings "CV_...=..."
    // Compared with the whole standard output, line by line and in order, so one extra printed
    // line fails the row.
    QStringList lines;
    // Called after the program has ended, while the fake gateway and the temporary home still
    // exist.
    std::function<void(const FakeZTEGateway& gateway, const QString& support)> verify;
};

// The rows share one lab and one saved sign-in, but each gets a new fake gateway and a new home,
// so sign-out counts and log lines come from a single run.
TEST_F(ZTEModesLabTest, EachModeTalksToTheGatewayOfTheNetwork) {
    LabConfig config;
    // A gateway MAC of this test's own: the keyring item stored under it is seen by nobody else.
    config.gatewayMAC = QStringLiteral("02:00:5e:19:%1").arg(QStringLiteral("00:01"));
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    const QString user = QStringLiteral("root-%1").arg(19);
    // A distinctive text, so that finding it in the output or the log at the end of a row can only
    // mean the program wrote it there.
    const QString password = QStringLiteral("lab-s3cret-%1").arg(19);

    const ModeRow rows[] = {
        {"--router-read", {QStringLiteral("--router-read"), QStringLiteral("statusPage")},
         {QStringLiteral("statusPage -> 24 bytes; feeds: wlan_status_lua.lua")},
         [](const FakeZTEGateway& gateway, const QString& support) {
             // The listing is sorted by name and compared whole, so a file too many fails as well
             // as a missing one.
             EXPECT_EQ(QDir(support + QStringLiteral("/router-diagnostics")).entryList(QDir::Files, QDir::Name),
                       (QStringList{QStringLiteral("read_data_statusPage__wlan_status_lua.lua"),
                                    QStringLiteral("read_view_statusPage.html")}));
             EXPECT_EQ(gateway.signOuts(), 1);
         }},
        {"--router-block-test", {QStringLiteral("CV_NAME=lab_tv"), QStringLiteral("--router-block-test")},
         {QStringLiteral("before: MAC filter on, mode Discard, rules 0"),
          QStringLiteral("after block: rules = [\"CV labtv 02:00:00:00:00:01 Route id=IGD.FWMAC1\"]"),
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: MAC filter off, mode Discard")},
         [](const FakeZTEGateway& gateway, const QString&) {
             // The fake's own state is checked as well as the printed lines: the dummy rule is
             // gone and the filter is off again.
             EXPECT_TRUE(gateway.rules.isEmpty());
             EXPECT_FALSE(gateway.macFilterEnabled);
             EXPECT_EQ(gateway.signOuts(), 1);
         }},
        {"--router-name-test", {QStringLiteral("--router-name-test")},
         {QStringLiteral("OK    \"CV test\""), QStringLiteral("OK    \"CV Unknown\""),
          QStringLiteral("OK    \"CV Galaxy-\""), QStringLiteral("OK    \"CV B12-liv\""),
          QStringLiteral("final: MAC filter off, rules 0")},
         [](const FakeZTEGateway& gateway, const QString& support) {
             QFile log(support + QStringLiteral("/router-log.txt"));
             // ASSERT inside a lambda leaves just the lambda; the checks after verify in the loop
             // still run.
             ASSERT_TRUE(log.open(QIODevice::ReadOnly));
             // One log line for each of the four names printed as OK.
             EXPECT_EQ(log.readAll().count("[http] name test: "), 4);
             EXPECT_EQ(gateway.signOuts(), 1);
         }},
    };

    // Stored before the loop because the program looks the sign-in up by the gateway's MAC in
    // every row.
    ASSERT_EQ(storeRouterSignIn(user, password, lab->gateway().mac), keyringStatus::success);
    for (const ModeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the program's own echo may teach this computer the gateway's MAC.
        ASSERT_TRUE(lab->flushNeighbours(lab->thisComputer()));
        // Plain HTTP only: detection's HTTPS probe is refused.
        FakeHttpServer router;
        {
            // A socket stays in the network namespace it was created in. Entering the gateway's
            // namespace for this block is enough: the server keeps listening there after the test
            // has left it.
            LabNamespaceEntry gateway(lab->gateway().namespaceName);
            ASSERT_TRUE(gateway.entered());
            ASSERT_TRUE(router.listenOn(QHostAddress(lab->gateway().ip), 80));
        }
        FakeZTEGateway zte(router);
        zte.user = user;
        zte.password = password;
        // The page body is 24 characters long, which is the "24 bytes" the --router-read row
        // expects, and the tag in it is the feed named on the same line.
        zte.menuPages.insert(QStringLiteral("statusPage"), QStringLiteral("_tag=wlan_status_lua.lua"));

        QTemporaryDir home;
        QStringList command = labHomeEnvironment(home.path());
        QStringList options;
        for (const QString& argument : row.arguments) {
            // Settings must stand before the executable and options after it. For the block test,
            // CV_NAME=lab_tv joins the command's front part and --router-block-test becomes the
            // program's argument.
            if (argument.startsWith(QStringLiteral("CV_")))
                command.append(argument);
            else
                options.append(argument);
        }
        const LabRunResult result =
            lab->run(lab->thisComputer(), command + QStringList{QStringLiteral(VELMORA_EXECUTABLE)} + options,
                     LabRunOptions{false, std::chrono::seconds(60), true});

        ASSERT_TRUE(result.finished) << result.output.toStdString() << result.errors.toStdString();
        EXPECT_EQ(result.exitCode, 0);
        // Skipping empty parts drops the piece after the last newline, which would otherwise be an
        // extra entry.
        const QStringList printed = QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(printed, row.lines) << result.output.toStdString() << result.errors.toStdString();
        const QString support = home.path() + QStringLiteral("/.local/share/Corvane");
        row.verify(zte, support);
        EXPECT_EQ(zte.protocolErrors(), QStringList{});

        QFile log(support + QStringLiteral("/router-log.txt"));
        // A run that leaves no log gives an empty text here, which passes the password search
        // below.
        const QByteArray logged = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        for (const QByteArray& text : {result.output, result.errors, logged})
            EXPECT_FALSE(text.contains(password.toUtf8())) << text.toStdString();
    }
    // The keyring outlives the lab, so the item is taken out once the rows are done.
    deleteRouterSignIn(lab->gateway().mac);
}

}  // namespace
}  // namespace velmora::test
