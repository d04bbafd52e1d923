// "--app-block-test" run whole inside the lab against a MikroTik at the gateway that makes each
// change and then answers it with a server error: the program's lines, the router and the
// history file must agree on what happened.
#include "model/networkhistory.h"
#include "router/signinstore.h"
#include "support/fakemikrotikrouter.h"
#include "support/routerlabtest.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::test {
namespace {

class MisbehavingRouterLabTest : public RouterLabTest {};

TEST_F(MisbehavingRouterLabTest, ChangesTheRouterMadeAndAnsweredWithAnErrorCountAsMade) {
    LabConfig config;
    // A gateway MAC of this test's own: the keyring item stored under it is seen by nobody else.
    config.gatewayMAC = QStringLiteral("02:00:5e:1a:%1").arg(QStringLiteral("00:01"));
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    const QString user = QStringLiteral("admin-%1").arg(26);
    const QString password = QStringLiteral("lab-s3cret-%1").arg(26);

    FakeMikroTikRouter router;
    router.setSignIn(user, password);
    ASSERT_TRUE(playRouterAtGateway(*lab, router));
    router.replyAfterHandling(
        [](const HttpRequest& request) {
            return request.method == "PUT" || request.method == "DELETE";
        },
        HttpResponse::json(R"({"error":500,"message":"Internal Server Error"})", 500), 2);

    ASSERT_EQ(storeRouterSignIn(user, password, lab->gateway().mac), keyringStatus::success);
    QTemporaryDir home;
    const LabRunResult result =
        runProgram(*lab, home.path(),
                   {QStringLiteral(VELMORA_EXECUTABLE), QStringLiteral("--app-block-test")});
    deleteRouterSignIn(lab->gateway().mac);

    ASSERT_TRUE(result.finished) << result.output.toStdString() << result.errors.toStdString();
    EXPECT_EQ(result.exitCode, 0);
    const QString refused = QStringLiteral("The MikroTik refused the request: HTTP 500.");
    EXPECT_EQ(QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("after scan: router blocked list = []"),
                           QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}))
        << result.errors.toStdString();
    // The rule was made once and lifted once.
    const auto sent = [&](const QByteArray& method) {
        return std::count_if(router.requests().cbegin(), router.requests().cend(),
                             [&](const HttpRequest& request) { return request.method == method; });
    };
    EXPECT_EQ(sent("PUT"), 1);
    EXPECT_EQ(sent("DELETE"), 1);
    EXPECT_TRUE(router.filterRules.isEmpty());

    // The list read after each showed it made: the answers are in the router log only, and the
    // unblock took the record with it.
    EXPECT_EQ(QString::fromUtf8(routerLogOf(home.path()))
                  .count(QStringLiteral("BLOCK ERROR: ") + refused),
              2);
    QString file = lab->gateway().mac;
    file.replace(u':', u'-');
    QFile stored(supportFolder(home.path()) + QStringLiteral("/networks/") + file +
                 QStringLiteral(".json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const std::optional<NetworkHistory> history = decodeHistory(stored.readAll());
    ASSERT_TRUE(history && history->blocks);
    EXPECT_TRUE(history->blocks->isEmpty());

    for (const QByteArray& text : {result.output, result.errors, routerLogOf(home.path())})
        EXPECT_FALSE(text.contains(password.toUtf8())) << text.toStdString();
}

}  // namespace
}  // namespace velmora::test
