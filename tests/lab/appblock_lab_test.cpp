// "--app-block-test" inside the lab: the mode's monitor scans the lab, polls the router at the
// gateway and blocks and unblocks the dummy device there. No real router family that can block
// exists to run the program whole against, so velmora_appblockrun runs the mode with a test
// family spoken to a FakeHttpServer that listens at the gateway's address.
#include "support/fakehttpserver.h"
#include "support/labtest.h"

#include <QHostAddress>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class AppBlockLabTest : public LabTest {};

TEST_F(AppBlockLabTest, BlocksAndUnblocksTheDummyThroughTheRouterAtTheGateway) {
    LabConfig config;
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10")), labHost(QStringLiteral("00:1b:63:84:45:e6"))};
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);

    FakeHttpServer router;
    {
        LabNamespaceEntry gateway(lab->gateway().namespaceName);
        ASSERT_TRUE(gateway.entered());
        ASSERT_TRUE(router.listenOn(QHostAddress(lab->gateway().ip), 80));
    }
    QSet<QString> blocked{QStringLiteral("00:1b:63:84:45:e6")};
    router.route("POST", "/login", [](const HttpRequest& request) {
        const bool accepted = request.formField(QStringLiteral("user")) == QStringLiteral("admin") &&
                              request.formField(QStringLiteral("password")) == QStringLiteral("secret");
        return accepted ? HttpResponse::text("ok") : HttpResponse::text("no", 401);
    });
    router.route("POST", "/logout", [](const HttpRequest&) { return HttpResponse::text("bye"); });
    router.route("GET", "/blocked", [&](const HttpRequest&) {
        return HttpResponse::text(QStringList(blocked.cbegin(), blocked.cend()).join(u'\n').toUtf8());
    });
    router.route("POST", "/block", [&](const HttpRequest& request) {
        blocked.insert(request.formField(QStringLiteral("mac")).value_or(QString()));
        return HttpResponse::text("ok");
    });
    router.route("POST", "/unblock", [&](const HttpRequest& request) {
        blocked.remove(request.formField(QStringLiteral("mac")).value_or(QString()));
        return HttpResponse::text("ok");
    });

    QTemporaryDir home;
    ASSERT_TRUE(writeLabVendorCache(home.path(), "00:1B:63\tApple\tApple, Inc.\n"));
    const LabRunResult result = lab->run(
        lab->thisComputer(),
        labHomeEnvironment(home.path()) + QStringList{
         // No DNS-SD daemon: browsing must not reach the machine's own.
         QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + home.path() + QStringLiteral("/no-bus"),
         QStringLiteral("VELMORA_VENDOR_SOURCES=manuf=http://127.0.0.1:9/manuf"),
         QStringLiteral("CV_DELAY=0.5"), QStringLiteral(VELMORA_APPBLOCKRUN), lab->gateway().mac,
         QStringLiteral("admin"), QStringLiteral("secret")},
        LabRunOptions{false, std::chrono::seconds(90), true});
    ASSERT_TRUE(result.finished) << result.output.toStdString() << result.errors.toStdString();
    EXPECT_EQ(result.exitCode, 0);

    EXPECT_EQ(QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("after scan: router blocked list = [\"00:1b:63:84:45:e6\"]"),
                           QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}))
        << result.errors.toStdString();
    ASSERT_EQ(router.requestsTo("/block").size(), 1);
    EXPECT_EQ(router.requestsTo("/block")[0].formField(QStringLiteral("mac")), QStringLiteral("02:00:00:00:00:01"));
    EXPECT_EQ(router.requestsTo("/unblock").size(), 1);
    // Three conversations: the scan's poll, the block, the unblock; each signed out.
    EXPECT_EQ(router.requestsTo("/login").size(), 3);
    EXPECT_EQ(router.requestsTo("/logout").size(), 3);
    EXPECT_EQ(blocked, QSet<QString>{QStringLiteral("00:1b:63:84:45:e6")});
}

}  // namespace
}  // namespace velmora::test
