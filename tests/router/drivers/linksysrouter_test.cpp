/*
 * Checks how Linksys replies are turned into results, clients and errors, and how the driver
 * behaves over a whole session. The first tests feed hand-made JSON straight to the static
 * parsers, without any server. The later ones run the driver against a fake router that records
 * requests and can be scripted to fail; one of them gets its driver through router detection. They
 * share a fixture holding the clock, the password and the credential header that a signed-in
 * driver must send. Signing in comes before reading, since a call without the credential is
 * refused.
 */
#include "router/drivers/linksysrouter.h"
#include "router/routerdetection.h"
#include "support/drivertest.h"
#include "support/fakelinksysrouter.h"
#include "support/manualclock.h"
#include "support/runtimetext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <variant>

namespace velmora::test {
namespace {

// Short for the tables below.

// What the fake's device list gives.
const QList<RouterClient> oddClients{
    routerClient("aa:bb:cc:00:00:01", "192.168.1.20", "Anna's phone", "Wi-Fi"),
    routerClient("aa:bb:cc:00:00:02", std::nullopt, "DESKTOP-7Q", "LAN"),
    routerClient("aa:bb:cc:00:00:03", "192.168.1.30", std::nullopt, "LAN"),
};

// If the body is a JSON object, its "result" decides: {"output":{}} with status 401 is reported as
// an answer of nothing, not as a wrong password. If it isn't an object, the status decides, so
// HTML with 401 means a wrong password, and the valid JSON array ["OK"] is an unexpected reply
// even with 200.
TEST(LinksysReplies, TheResultOfAnObjectDecidesWhateverTheStatus) {
    const QString action = jsonText("core/CheckAdminPassword");
    // The outcome holds either the expected output object or the expected error. An "output" that
    // is missing or isn't an object gives an empty object when the result is OK.
    struct Case {
        const char* body;
        int status;
        std::variant<QJsonObject, RouterError> outcome;
    } cases[] = {
        {R"({"result":"OK","output":{"revision":3}})", 200, QJsonObject{{"revision", 3}}},
        {R"({"result":"OK"})", 200, QJsonObject()},
        {R"({"result":"OK","output":[1]})", 200, QJsonObject()},
        {R"({"result":"_ErrorUnauthorized"})", 200, RouterError::wrongPassword()},
        {R"({"result":"ErrorDeviceBusy"})", 500,
         RouterError::unexpected(
             "The Linksys router answered ErrorDeviceBusy to core/CheckAdminPassword.")},
        {R"({"output":{}})", 401,
         RouterError::unexpected(
             "The Linksys router answered nothing to core/CheckAdminPassword.")},
        {R"({"result":""})", 200,
         RouterError::unexpected(
             "The Linksys router answered nothing to core/CheckAdminPassword.")},
        {"<html>Unauthorized</html>", 401, RouterError::wrongPassword()},
        {"<html>Not found</html>", 404,
         RouterError::unexpected("Unexpected reply from the router (404).")},
        {R"(["OK"])", 200, RouterError::unexpected("Unexpected reply from the router (200).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        RouterHTTP::Response reply;
        reply.data = QByteArray(c.body);
        reply.body = QString::fromUtf8(reply.data);
        reply.status = c.status;
        // std::get throws std::bad_variant_access if the outcome holds the other kind. A reply
        // that passes where an error was due, or the reverse, therefore fails the test instead of
        // slipping through.
        try {
            const QJsonObject output = LinksysRouter::jnapOutput(action, reply);
            EXPECT_EQ(std::get<QJsonObject>(c.outcome), output);
        } catch (const RouterError& error) {
            EXPECT_EQ(std::get<RouterError>(c.outcome), error);
        }
    }
}

TEST(LinksysDevices, OddEntriesAreDroppedOneByOne) {
    const QJsonObject output{{"devices", FakeLinksysRouter::oddDevices()}};
    EXPECT_EQ(LinksysRouter::parseDevices(output), oddClients);
    // A "devices" value that is no array gives an empty list and no error.
    EXPECT_TRUE(LinksysRouter::parseDevices(QJsonObject{{"devices", "none"}}).isEmpty());
    // A numeric MAC in a known interface is read as its decimal text, which is no MAC.
    const QJsonObject numeric{
        {"connections", QJsonArray{QJsonObject{{"macAddress", "AA:BB:CC:00:00:05"}}}},
        {"properties", QJsonArray{QJsonObject{{"name", 7}, {"value", "seven"}}}},
        {"knownInterfaces",
         QJsonArray{QJsonObject{{"macAddress", 7}, {"interfaceType", "wireless"}}}}};
    // The known interface doesn't match the connection's MAC, so the device falls back to LAN. The
    // property's name is a number, so it gives no device name.
    EXPECT_EQ(LinksysRouter::parseDevice(numeric),
              routerClient("aa:bb:cc:00:00:05", std::nullopt, std::nullopt, "LAN"));
}

// The arrays of a device are read only when every item is an object: skipping an odd item would
// put the next one in its place, and the first connection of one device would be another's.
TEST(LinksysDevices, ArraysWithAnItemThatIsNoObjectAreReadAsNone) {
    // The devices below are built from these parts: two connections with different MACs, a
    // user-given name and a wireless interface matching the first connection.
    const QJsonObject own{{"macAddress", "AA:BB:CC:00:00:01"}, {"ipAddress", "192.168.1.20"}};
    const QJsonObject other{{"macAddress", "AA:BB:CC:00:00:02"}, {"ipAddress", "192.168.1.30"}};
    const QJsonObject named{{"name", "userDeviceName"}, {"value", "Ben's tablet"}};
    const QJsonObject wireless{{"macAddress", "AA:BB:CC:00:00:01"}, {"interfaceType", "Wireless"}};
    // The friendly name is always present, so a case can tell whether the name came from the
    // properties or from this fallback.
    const auto device = [&](const QJsonArray& connections, const QJsonArray& properties,
                            const QJsonArray& interfaces) {
        return QJsonObject{{"friendlyName", "android-1f2e"},
                           {"connections", connections},
                           {"properties", properties},
                           {"knownInterfaces", interfaces}};
    };
    // Each array fails on its own terms. Without readable connections there is no MAC and so no
    // client; without properties the name falls back to "android-1f2e"; without known interfaces
    // the type falls back to LAN. In the second case, skipping "x" would have produced a client
    // with the other device's MAC.
    const struct {
        const char* what;
        QJsonObject device;
        std::optional<RouterClient> client;
    } cases[] = {
        {"all objects", device({own}, {named}, {wireless}),
         routerClient("aa:bb:cc:00:00:01", "192.168.1.20", "Ben's tablet", "Wi-Fi")},
        {"connections with a text before another device's", device({"x", other}, {named}, {wireless}),
         std::nullopt},
        {"connections with null after", device({own, QJsonValue::Null}, {named}, {wireless}),
         std::nullopt},
        {"properties with a number", device({own}, {1, named}, {wireless}),
         routerClient("aa:bb:cc:00:00:01", "192.168.1.20", "android-1f2e", "Wi-Fi")},
        {"known interfaces with an array", device({own}, {named}, {QJsonArray{}, wireless}),
         routerClient("aa:bb:cc:00:00:01", "192.168.1.20", "Ben's tablet", "LAN")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LinksysRouter::parseDevice(c.device), c.client);
    }
    // The device list follows the same rule: a device that is read when it stands alone is lost
    // with the whole list once a text stands beside it.
    const QJsonObject whole = device({own}, {named}, {wireless});
    EXPECT_EQ(LinksysRouter::parseDevices(QJsonObject{{"devices", QJsonArray{whole}}}).size(), 1);
    EXPECT_TRUE(
        LinksysRouter::parseDevices(QJsonObject{{"devices", QJsonArray{whole, "x"}}}).isEmpty());
}

// Holds what the session tests share. The credential is built from the password, so the password
// must be declared above it.
class LinksysRouterTest : public DriverTest {
protected:
    ManualClock clock;
    // The space and the signs $, & and < would show up as a mismatch if the password were escaped
    // or cut on its way into the header.
    const QString password = jsonText("pa$$ word&<");
    const QString credential =
        QStringLiteral("Basic ") + QString::fromLatin1(("admin:" + password).toUtf8().toBase64());
};

TEST_F(LinksysRouterTest, DetectedThenSignsInReadsAndSignsOutWithoutBlocking) {
    FakeLinksysRouter router{jsonText("admin"), password, FakeHttpServer::Scheme::https};
    // Detection is given just the fake's server to talk to, and the driver it returns is used for
    // the rest of the test.
    RouterDetection detection = runTask(
        detectRouter(QStringLiteral("127.0.0.1"), routerHTTPFactory({&router.server}), clock));
    ASSERT_EQ(detection.family, RouterFamily::linksys);
    // The detection result keeps ownership of the driver, so it must outlive this pointer. The
    // cast gives null for another driver type, and the check below then stops the test before the
    // pointer is used.
    auto* linksys = dynamic_cast<LinksysRouter*>(detection.driver.get());
    ASSERT_TRUE(linksys);
    EXPECT_EQ(linksys->brand(), "Linksys");
    EXPECT_TRUE(linksys->http().secure());

    // An empty user name signs in as admin.
    runTask(linksys->signIn(QString(), password));
    const RouterSnapshot reading = runTask(linksys->snapshot());
    EXPECT_EQ(reading.clients, oddClients);
    EXPECT_TRUE(reading.links.isEmpty());
    // Absent rather than empty: the driver can't tell who is blocked, which differs from knowing
    // that nobody is.
    EXPECT_EQ(reading.blocked, std::nullopt);
    EXPECT_EQ(reading.takenAt, clock.now());

    // Counted before the blocking calls and the sign-out, to show that none of them sends a
    // request: blocking is refused by the driver itself, and signing out is purely local.
    const qsizetype sent = router.server.requests().size();
    EXPECT_EQ(failureOf(linksys->blockedMACs()), RouterError::unsupported());
    EXPECT_EQ(failureOf(linksys->block(oddClients[0].mac, QString())), RouterError::unsupported());
    EXPECT_EQ(failureOf(linksys->unblock(oddClients[0].mac)), RouterError::unsupported());
    runTask(linksys->signOut());
    EXPECT_EQ(router.server.requests().size(), sent);

    const QList<HttpRequest> calls = router.server.requestsTo("/JNAP/");
    // One call from signing in and one from the snapshot. Detection leaves no request under this
    // path, and the size check protects the two index accesses below.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].header("x-jnap-action"), "http://linksys.com/jnap/core/CheckAdminPassword");
    EXPECT_EQ(calls[1].header("x-jnap-action"), "http://linksys.com/jnap/devicelist/GetDevices");
    for (const HttpRequest& call : calls)
        EXPECT_EQ(QString::fromUtf8(call.header("x-jnap-authorization")), credential);
    EXPECT_TRUE(router.complaints.isEmpty()) << router.complaints.join(u'\n').toStdString();

    // Signed out, a call carries no credential and is refused.
    EXPECT_EQ(failureOf(linksys->snapshot()), RouterError::wrongPassword());
    // The last request is the refused snapshot; its header must be missing altogether, not merely
    // empty.
    EXPECT_FALSE(router.server.requests().last().headers.contains("x-jnap-authorization"));
    // Dropping the first six characters removes "Basic " and leaves the Base64 part, which reveals
    // the password as readily as the plain text does.
    expectKeptSecret({password, credential.mid(6)});
}

TEST_F(LinksysRouterTest, FailuresOfTheRouter) {
    // The script prepares the fake before the sign-in, and the password is the one the driver
    // tries, not the one the fake accepts.
    struct Case {
        const char* what;
        std::function<void(FakeLinksysRouter&)> script;
        QString password;
        RouterError error;
    } cases[] = {
        {"wrong password", [](FakeLinksysRouter&) {}, jsonText("wrong"),
         RouterError::wrongPassword()},
        {"another result",
         [](FakeLinksysRouter& r) {
             // Results are set per action, so the sign-in's own action is the one that gets this
             // answer.
             r.results.insert("core/CheckAdminPassword", "_ErrorNotReady");
         },
         password,
         RouterError::unexpected(
             "The Linksys router answered _ErrorNotReady to core/CheckAdminPassword.")},
        {"HTML 401", [](FakeLinksysRouter& r) { r.htmlStatus = 401; }, password,
         RouterError::wrongPassword()},
        {"HTML 404", [](FakeLinksysRouter& r) { r.htmlStatus = 404; }, password,
         RouterError::unexpected("Unexpected reply from the router (404).")},
        {"garbage",
         [](FakeLinksysRouter& r) {
             // The sign-in posts its action to this path, so it meets the scripted reply directly;
             // the next two cases work the same way.
             r.server.route("POST", "/JNAP/",
                            [](const HttpRequest&) { return HttpResponse::garbage(); });
         },
         password, RouterError::unreachable(QString())},
        {"reset",
         [](FakeLinksysRouter& r) {
             r.server.route("POST", "/JNAP/",
                            [](const HttpRequest&) { return HttpResponse::reset(); });
         },
         password, RouterError::unreachable(QString())},
        {"silence until the time-out",
         [](FakeLinksysRouter& r) {
             r.server.route("POST", "/JNAP/",
                            [](const HttpRequest&) { return HttpResponse::hang(); });
         },
         password, RouterError::unreachable(QString())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake and a new driver for each case keep one script's routes and results out of
        // the next.
        FakeLinksysRouter router{jsonText("admin"), password};
        c.script(router);
        LinksysRouter linksys(router.client(), clock);
        const RouterError error = failureOf(linksys.signIn(jsonText("admin"), c.password));
        if (c.error.kind() == RouterError::Kind::unreachable)
            EXPECT_EQ(error.kind(), RouterError::Kind::unreachable);
        else
            EXPECT_EQ(error, c.error);
        EXPECT_TRUE(router.complaints.isEmpty());
    }
}

TEST_F(LinksysRouterTest, SavesTheDeviceListAsItsOnePage) {
    FakeLinksysRouter router{jsonText("admin"), password};
    LinksysRouter linksys(router.client(), clock);
    runTask(linksys.signIn(jsonText("admin"), password));
    EXPECT_EQ(runTask(linksys.saveDiagnosticPages()), 1);
    EXPECT_EQ(diagnosticFiles(), QStringList{"GetDevices.json"});
    const QJsonObject saved =
        QJsonDocument::fromJson(diagnosticPage("GetDevices.json").toUtf8()).object();
    // The saved page keeps the list as the router sent it, odd entries included, rather than the
    // clients parsed from it.
    EXPECT_EQ(saved.value("devices").toArray(), FakeLinksysRouter::oddDevices());
    // Checks that the JSON is written indented, with "devices" on a line of its own, four spaces
    // in.
    EXPECT_TRUE(diagnosticPage("GetDevices.json").contains("\n    \"devices\": ["));
    expectKeptSecret({password, credential.mid(6)});

    // A refused read saves nothing and returns 0. The file from the first save must be gone too,
    // so that an old page can't pass for a new one.
    router.results.insert("devicelist/GetDevices", "ErrorDeviceBusy");
    EXPECT_EQ(runTask(linksys.saveDiagnosticPages()), 0);
    EXPECT_TRUE(diagnosticFiles().isEmpty());
}

}  // namespace
}  // namespace velmora::test
