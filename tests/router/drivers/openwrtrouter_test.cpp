/*
 * Checks the OpenWrt driver, which talks JSON-RPC to the router's ubus interface, first on bare
 * replies and then against a fake router. A reply is first judged, which yields its data or throws
 * a RouterError, and the data then goes through parsers for leases and network devices. The
 * fixture tests follow the session: a login gets it, later calls carry it, and a sign-out destroys
 * it. They also show which failures end a snapshot and which merely leave parts of it out.
 */
#include "router/drivers/openwrtrouter.h"
#include "router/routerdetection.h"
#include "support/drivertest.h"
#include "support/fakeopenwrtrouter.h"
#include "support/manualclock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeOpenWrtRouter;
using test::HttpRequest;
using test::HttpResponse;
using test::runTask;

// MACs are made at run time: literals would hide a string freed while a coroutine still reads it.
QString macOf(int n) {
    // Pads to two decimal digits, so macOf(1) ends in 01. Numbers from 0 to 99 give a well-formed
    // MAC; 100 would give three digits at the end.
    return QStringLiteral("94:83:c4:00:00:%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Text that isn't valid JSON, or isn't an object, gives an empty object and no error, so a typing
// mistake in a test's JSON shows up only as missing data.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Holds one fake router and one driver bound to it. The driver is declared last because it is
// built from the fake's client and the clock; it is also destroyed first, while both still exist.
class OpenWrtRouterTest : public test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The first lease has its MAC in upper case and a name of its own. The second has no name,
        // so it depends on the hints for one.
        router.dhcpLeases = QJsonObject{
            {"dhcp_leases",
             QJsonArray{QJsonObject{{"macaddr", macOf(1).toUpper()},
                                    {"ipaddr", "192.168.1.101"},
                                    {"hostname", "laptop"}},
                        QJsonObject{{"macaddr", macOf(2)}, {"ipaddr", "192.168.1.102"}}}}};
        // The key is written in upper case with dashes, 94-83-C4-00-00-02, while the lease has
        // lower case with colons. The name is found only if both are brought to the same form.
        router.hostHints =
            QJsonObject{{macOf(2).toUpper().replace(u':', u'-'), QJsonObject{{"name", "phone"}}}};
        // wlan0 sends its counters as text and has no "up" at all, which must count as being up.
        // eth0 isn't wireless and must not become a link.
        router.networkDevices = object(R"({
            "wlan1": {"wireless": true, "up": true, "stats": {"tx_bytes": 3000, "rx_bytes": 400}},
            "wlan0": {"wireless": true, "stats": {"tx_bytes": "1000", "rx_bytes": "200"}},
            "eth0": {"wireless": false, "up": true}})");
    }

    test::ManualClock clock;
    FakeOpenWrtRouter router;
    OpenWrtRouter driver{router.client(), clock};
};

// --- Judging and reading the replies ---

TEST(OpenWrtReplies, JudgingACallsReply) {
    // The object name matters twice: it appears in the messages, and it decides what status 6
    // means. For "session" that is a wrong password, for other objects a missing permission.
    struct Case {
        const char* what;
        int status;
        const char* body;
        const char* object;
        std::optional<RouterError> error;  // none: the data comes back
    };
    const QString noUbus = QStringLiteral(
        "This router doesn't offer the ubus interface (OpenWrt with uhttpd-mod-ubus is needed).");
    // The cases fix the order of the checks. A 404 wins over whatever the body says, while a 500
    // with a usable result is accepted. An error counts only if it is an object, so the text "x"
    // beside a result is passed over. The status inside the result must be a whole number: neither
    // "0" nor 0.5 passes for success.
    const Case cases[] = {
        {"404 page", 404, "<html>Not Found</html>", "luci-rpc", RouterError::unexpected(noUbus)},
        {"404 even with a result", 404, R"({"result":[0,{}]})", "luci-rpc",
         RouterError::unexpected(noUbus)},
        {"page with 403", 403, "<html>Forbidden</html>", "luci-rpc", RouterError::wrongPassword()},
        {"page with 500", 500, "<html>oops</html>", "luci-rpc",
         RouterError::unexpected("Unexpected reply from the router (500).")},
        {"result with 500", 500, R"({"result":[0,{"a":"1"}]})", "luci-rpc", std::nullopt},
        {"session ended, code as number", 200,
         R"({"error":{"code":-32002,"message":"Access denied"}})", "luci-rpc",
         RouterError::sessionExpired()},
        {"session ended, code as text", 200, R"({"error":{"code":"-32002"}})", "luci-rpc",
         RouterError::sessionExpired()},
        {"other error", 200, R"({"error":{"code":-32601,"message":"Method not found"}})",
         "luci-rpc",
         RouterError::unexpected("OpenWrt refused luci-rpc.getHostHints: Method not found.")},
        {"error without message", 200, R"({"error":{"code":-32601}})", "luci-rpc",
         RouterError::unexpected("OpenWrt refused luci-rpc.getHostHints: error.")},
        {"error that is no object, then a result", 200, R"({"error":"x","result":[0]})", "luci-rpc",
         std::nullopt},
        {"status 6 on the session is the password", 200, R"({"result":[6]})", "session",
         RouterError::wrongPassword()},
        {"status 6 elsewhere", 200, R"({"result":[6]})", "luci-rpc",
         RouterError::unexpected("OpenWrt didn't allow luci-rpc.getHostHints for this user.")},
        {"other status", 200, R"({"result":[2]})", "luci-rpc",
         RouterError::unexpected("OpenWrt answered error 2 to luci-rpc.getHostHints.")},
        {"empty result", 200, R"({"result":[]})", "luci-rpc",
         RouterError::unexpected("Unexpected reply from OpenWrt.")},
        {"result no array", 200, R"({"result":{"a":1}})", "luci-rpc",
         RouterError::unexpected("Unexpected reply from OpenWrt.")},
        {"status as text", 200, R"({"result":["0",{}]})", "luci-rpc",
         RouterError::unexpected("Unexpected reply from OpenWrt.")},
        {"status with a fraction", 200, R"({"result":[0.5,{}]})", "luci-rpc",
         RouterError::unexpected("Unexpected reply from OpenWrt.")},
        {"neither", 200, R"({"jsonrpc":"2.0"})", "luci-rpc",
         RouterError::unexpected("Unexpected reply from OpenWrt.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouterHTTP::Response reply;
        reply.status = c.status;
        reply.data = c.body;
        // A reply that should fail but doesn't is caught by the check after the call. One that
        // fails unexpectedly is compared with an empty optional, which can't be equal to an error.
        try {
            OpenWrtRouter::judgeReply(reply, c.object, "getHostHints");
            EXPECT_FALSE(c.error) << "no failure";
        } catch (const RouterError& error) {
            EXPECT_EQ(error, c.error);
        }
    }
    RouterHTTP::Response reply;
    reply.status = 200;
    reply.data = R"({"result":[0,{"a":"1"}]})";
    EXPECT_EQ(OpenWrtRouter::judgeReply(reply, "luci-rpc", "x"), object(R"({"a":"1"})"));
    // A bare status 0 is a success without data and gives an empty object; it isn't treated as a
    // malformed reply.
    reply.data = R"({"result":[0]})";
    EXPECT_EQ(OpenWrtRouter::judgeReply(reply, "luci-rpc", "x"), QJsonObject());
}

TEST(OpenWrtReplies, LeasesNamedFromTheirHints) {
    // The first key differs from its lease's MAC in case and separators but must still match. The
    // second hint isn't an object, so its device stays without a name and the list isn't harmed.
    const QJsonObject hints = object(R"({
        "94-83-C4-00-00-02": {"name": "phone"},
        "94:83:c4:00:00:03": "not an object"})");
    // The third lease has neither address nor name and is kept, since its MAC is enough. The last
    // two have no usable MAC and are left out.
    const QJsonObject leases = object(R"({"dhcp_leases": [
        {"macaddr": "94:83:C4:00:00:01", "ipaddr": "10.0.0.1", "hostname": "laptop"},
        {"macaddr": "94:83:c4:00:00:02", "ipaddr": "10.0.0.2"},
        {"macaddr": "94:83:c4:00:00:03"},
        {"ipaddr": "10.0.0.4"},
        {"macaddr": "nonsense"}]})");
    const QList<RouterClient> expected = {
        {macOf(1), "10.0.0.1", "laptop", "LAN", std::nullopt, std::nullopt},
        {macOf(2), "10.0.0.2", "phone", "LAN", std::nullopt, std::nullopt},
        {macOf(3), std::nullopt, std::nullopt, "LAN", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(OpenWrtRouter::parseDHCPLeases(leases, hints), expected);
    // One item that is no lease spoils the list.
    EXPECT_TRUE(OpenWrtRouter::parseDHCPLeases(
                    object(R"({"dhcp_leases": [{"macaddr": "94:83:c4:00:00:01"}, 5]})"), hints)
                    .isEmpty());
    // An object where the array belongs gives an empty list and no exception.
    EXPECT_TRUE(OpenWrtRouter::parseDHCPLeases(object(R"({"dhcp_leases": {}})"), hints).isEmpty());
}

TEST(OpenWrtReplies, WirelessDevicesThatAreUpSortedByName) {
    // A device is listed if it is marked wireless, be it with true or the text "1", and isn't
    // marked as down. Thus phy0-ap0, which says nothing about "up", stays, and wlan2 goes. The
    // entry "odd" isn't an object and is skipped.
    const QJsonObject devices = object(R"({
        "wlan1": {"wireless": true, "up": true, "stats": {"tx_bytes": 30, "rx_bytes": "4"}},
        "wlan0": {"wireless": "1", "stats": {"tx_bytes": "x"}},
        "phy0-ap0": {"wireless": true},
        "wlan2": {"wireless": true, "up": false},
        "eth0": {"up": true},
        "br-lan": {"wireless": false},
        "odd": 5})");
    // The two numbers are the bytes sent and then the bytes received. A counter that is missing or
    // unreadable, like the "x" of wlan0, becomes 0; one sent as text, like "4", is read as a
    // number.
    const QList<RouterLink> expected = {
        {"phy0-ap0", "Wi-Fi phy0-ap0", true, 0, 0},
        {"wlan0", "Wi-Fi wlan0", true, 0, 0},
        {"wlan1", "Wi-Fi wlan1", true, 30, 4},
    };
    EXPECT_EQ(OpenWrtRouter::parseNetworkDevices(devices), expected);
}

// --- Against the router ---

TEST_F(OpenWrtRouterTest, SignInAndCallsCarryTheSessionAndGrowingIDs) {
    // The sign-in below gives no user name, and the driver must fill in root.
    router.user = "root";
    runTask(driver.signIn("", "secret"));
    EXPECT_EQ(router.loginArguments(), (QJsonObject{{"username", "root"}, {"password", "secret"}}));
    runTask(driver.snapshot());
    runTask(driver.signOut());
    runTask(driver.signIn("", "secret"));

    EXPECT_EQ(router.calls(),
              (QStringList{"session.login", "luci-rpc.getDHCPLeases", "luci-rpc.getHostHints",
                           "luci-rpc.getNetworkDevices", "session.destroy", "session.login"}));
    // The IDs start at 2 and go up by one with each call. Neither the sign-out nor the second
    // sign-in starts them again.
    EXPECT_EQ(router.callIDs(), (QList<qint64>{2, 3, 4, 5, 6, 7}));
    // Taken from the second call, the first one after the login. The login itself still goes out
    // under the null session because it has no other yet.
    const QString session = router.callSessions()[1];
    // The last entry shows that the sign-out made the driver forget its session: the second login
    // carries the null session again, not the destroyed one.
    EXPECT_EQ(router.callSessions(), (QStringList{OpenWrtRouter::nullSession, session, session,
                                                  session, session, OpenWrtRouter::nullSession}));
    EXPECT_TRUE(router.issuedSessions().contains(session));
    EXPECT_FALSE(router.liveSessions().contains(session));
}

TEST_F(OpenWrtRouterTest, Failures) {
    router.password = "other";
    EXPECT_EQ(failureOf(driver.signIn("root", "secret")), RouterError::wrongPassword());
    // Sign-out after the failed sign-in still destroys (the null session), and shrugs off the
    // router's refusal.
    runTask(driver.signOut());
    EXPECT_EQ(router.calls().last(), "session.destroy");
    EXPECT_EQ(router.callSessions().last(), OpenWrtRouter::nullSession);

    router.password = "secret";
    runTask(driver.signIn("root", "secret"));
    // Ends the session on the router's side alone. The driver still holds the old one and learns
    // of it from the next reply.
    router.endSessions();
    EXPECT_EQ(failureOf(driver.snapshot()), RouterError::sessionExpired());

    // A new login is needed here, or the snapshot would fail with the expired session before it
    // got to the forced status.
    runTask(driver.signIn("root", "secret"));
    // The leases are the list of clients, so their failure ends the whole snapshot. Failed hints
    // or network devices don't.
    router.methodStatus.insert("getDHCPLeases", 2);
    EXPECT_EQ(failureOf(driver.snapshot()),
              RouterError::unexpected("OpenWrt answered error 2 to luci-rpc.getDHCPLeases."));

    router.offersUbus = false;
    EXPECT_EQ(failureOf(driver.signIn("root", "secret")),
              RouterError::unexpected("This router doesn't offer the ubus interface (OpenWrt "
                                      "with uhttpd-mod-ubus is needed)."));

    // Garbage and a reset connection both have to end as unreachable. Just the kind is compared,
    // as the text comes from the transport.
    for (const HttpResponse& fault : {HttpResponse::garbage(), HttpResponse::reset()}) {
        router.route("POST", "/ubus", [fault](const HttpRequest&) { return fault; });
        EXPECT_EQ(failureOf(driver.signIn("root", "secret")).kind(),
                  RouterError::Kind::unreachable);
    }
}

TEST_F(OpenWrtRouterTest, ALoginWithoutASessionIsRefused) {
    // The status in these replies is 0, a success, but there is no session to go on with: it is
    // missing in one and empty in the other. Without this check, the driver would take itself for
    // signed in.
    for (const char* data : {R"({"timeout":300})", R"({"ubus_rpc_session":""})"}) {
        const QByteArray body = QByteArray(R"({"jsonrpc":"2.0","id":2,"result":[0,)") + data + "]}";
        router.route("POST", "/ubus",
                     [body](const HttpRequest&) { return HttpResponse::json(body); });
        EXPECT_EQ(failureOf(driver.signIn("root", "secret")), RouterError::wrongPassword()) << data;
    }
}

TEST_F(OpenWrtRouterTest, ASilentRouterTimesOut) {
    // The request is taken but not answered, so the sign-in can end only through the client's
    // time-out.
    router.route("POST", "/ubus", [](const HttpRequest&) { return HttpResponse::hang(); });
    EXPECT_EQ(failureOf(driver.signIn("root", "secret")).kind(), RouterError::Kind::unreachable);
}

TEST_F(OpenWrtRouterTest, SnapshotKeepsTheLeasesWhenHintsOrDevicesFail) {
    runTask(driver.signIn("root", "secret"));
    // Noted before the snapshot, so the reading is expected to bear the time at which it was
    // begun.
    const QDateTime started = clock.now();
    RouterSnapshot reading = runTask(driver.snapshot());
    EXPECT_EQ(reading.takenAt, started);
    EXPECT_EQ(reading.clients,
              (QList<RouterClient>{
                  {macOf(1), "192.168.1.101", "laptop", "LAN", std::nullopt, std::nullopt},
                  {macOf(2), "192.168.1.102", "phone", "LAN", std::nullopt, std::nullopt}}));
    EXPECT_EQ(reading.links, (QList<RouterLink>{{"wlan0", "Wi-Fi wlan0", true, 1000, 200},
                                                {"wlan1", "Wi-Fi wlan1", true, 3000, 400}}));
    // No value, not an empty set: this driver can't tell who is blocked, and an empty set would
    // claim that nobody is.
    EXPECT_EQ(reading.blocked, std::nullopt);

    // The two optional calls now fail with different statuses, one for a missing permission and
    // one for another error. Neither may cost the snapshot its clients.
    router.methodStatus = {{"getHostHints", 6}, {"getNetworkDevices", 2}};
    reading = runTask(driver.snapshot());
    EXPECT_EQ(reading.clients.size(), 2);
    // This name came from the hints alone. The first client would keep its name, which is in the
    // lease itself.
    EXPECT_EQ(reading.clients[1].hostName, std::nullopt);
    EXPECT_TRUE(reading.links.isEmpty());
}

TEST_F(OpenWrtRouterTest, DiagnosticPagesAreTheThreeRepliesOrFewer) {
    runTask(driver.signIn("root", "secret"));
    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 3);
    EXPECT_EQ(diagnosticFiles(),
              (QStringList{"getDHCPLeases.json", "getHostHints.json", "getNetworkDevices.json"}));
    // The saved page is the data from the reply, without the JSON-RPC wrapping around it, so it
    // equals the fake's hints as they are.
    EXPECT_EQ(QJsonDocument::fromJson(diagnosticPage("getHostHints.json").toUtf8()).object(),
              router.hostHints);

    router.methodStatus.insert("getHostHints", 6);
    // A refused call costs its own page and no other. The result counts the pages saved, and the
    // hints page from the first run is no longer there.
    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 2);
    EXPECT_EQ(diagnosticFiles(), (QStringList{"getDHCPLeases.json", "getNetworkDevices.json"}));
}

TEST_F(OpenWrtRouterTest, WholeConversationFromDetectionToSignOut) {
    // Owns the driver that the rest of the test uses through a bare pointer, so it has to live
    // until the test ends.
    const RouterDetection detection =
        runTask(detectRouter("127.0.0.1", test::routerHTTPFactory({&router}), clock));
    ASSERT_EQ(detection.family, RouterFamily::openWrt);
    auto* openWrt = dynamic_cast<OpenWrtRouter*>(detection.driver.get());
    ASSERT_NE(openWrt, nullptr);
    EXPECT_EQ(openWrt->brand(), "OpenWrt");

    runTask(openWrt->signIn("root", "secret"));
    EXPECT_EQ(runTask(openWrt->snapshot()).clients.size(), 2);
    // Empties the record, so that the check after the three blocking calls proves they were
    // refused without a single request to the router.
    router.clearRequests();
    const QString mac = macOf(1);
    EXPECT_EQ(failureOf(openWrt->blockedMACs()), RouterError::unsupported());
    EXPECT_EQ(failureOf(openWrt->block(mac, "laptop")), RouterError::unsupported());
    EXPECT_EQ(failureOf(openWrt->unblock(mac)), RouterError::unsupported());
    EXPECT_TRUE(router.requests().isEmpty());
    EXPECT_EQ(runTask(openWrt->saveDiagnosticPages()), 3);
    runTask(openWrt->signOut());

    EXPECT_EQ(router.calls().last(), "session.destroy");
    EXPECT_TRUE(router.liveSessions().isEmpty());
    QStringList secrets{"secret"};
    // Adds each session the fake has handed out to the password, since a session ID gives access
    // for as long as it lives.
    for (const QString& session : router.issuedSessions())
        secrets.append(session);
    expectKeptSecret(secrets);
}

}  // namespace
}  // namespace velmora
