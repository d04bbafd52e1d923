/*
 * Exercises a MikroTik driver at two levels. The plain tests pass JSON straight to the driver's
 * static functions, which turn replies into rows, merge leases with wireless registrations,
 * recognise the driver's own firewall rules and build new ones. The fixture tests run whole calls
 * against a fake router, then check the driver's result, the requests the fake recorded and the
 * rules it still holds. Those lists live in the fake and build up during a test, so a test signs
 * in first where it needs a credential and clears the recorded requests before counting new ones.
 */
#include "router/drivers/mikrotikrouter.h"
#include "router/routerdetection.h"
#include "support/drivertest.h"
#include "support/fakemikrotikrouter.h"
#include "support/manualclock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeMikroTikRouter;
using test::HttpRequest;
using test::HttpResponse;
using test::runTask;

// MACs are made at run time: literals would hide a string freed while a coroutine still reads it.
QString macOf(int n) {
    // Pads to two decimal digits: 1 ends the address in "01" and 10 ends it in "10". Keep n
    // between 0 and 99, as a longer number would no longer form a MAC.
    return QStringLiteral("4c:5e:0c:00:00:%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Text that doesn't parse, or isn't an array, gives an empty list without any error, so a typo in
// a test's JSON shows up as missing rows.
QList<QJsonObject> rows(const char* json) {
    QList<QJsonObject> list;
    for (const QJsonValue& row : QJsonDocument::fromJson(json).array())
        list.append(row.toObject());
    return list;
}

// The first two fields stay unset, because a registration's "bytes" text fills only the last two.
RouterDeviceUsage counted(std::optional<std::uint64_t> down, std::optional<std::uint64_t> up) {
    return RouterDeviceUsage{std::nullopt, std::nullopt, down, up};
}

class MikroTikRouterTest : public test::DriverTest {
protected:
    // The MAC is stored exactly as given, so a test can pass one with dashes or one that is no MAC
    // at all.
    QJsonObject rule(const char* comment, const QString& mac, const char* action = "drop") const {
        return QJsonObject{{"chain", "forward"},
                           {"action", action},
                           {"src-mac-address", mac},
                           {"comment", comment}};
    }

    void signIn() { runTask(driver.signIn("admin", "secret")); }

    // Keeps the order in which the requests arrived, which the test of the deletion order relies
    // on.
    QList<HttpRequest> callsTo(const QByteArray& method) const {
        QList<HttpRequest> calls;
        for (const HttpRequest& request : router.requests())
            if (request.method == method)
                calls.append(request);
        return calls;
    }

    // The order of these members matters: the driver is built from the router's client and the
    // clock, so both must be constructed before it and destroyed after it.
    test::ManualClock clock;
    FakeMikroTikRouter router;
    MikroTikRouter driver{router.client(), clock};
};

// --- Reading the replies ---

TEST(MikroTikReplies, RowsAreTheObjectsOfAnArray) {
    EXPECT_EQ(MikroTikRouter::rowsOf(QJsonArray{QJsonObject{{"a", "1"}}})->size(), 1);
    // An empty array is a valid list with no rows, and must stay distinct from nullopt, which
    // means the reply was no list.
    EXPECT_EQ(MikroTikRouter::rowsOf(QJsonArray{}), QList<QJsonObject>());
    // One element that isn't an object spoils the whole array; the good rows before it are not
    // returned.
    EXPECT_EQ(MikroTikRouter::rowsOf(QJsonArray{QJsonObject{}, 5}), std::nullopt);
    EXPECT_EQ(MikroTikRouter::rowsOf(QJsonObject{}), std::nullopt);
}

TEST(MikroTikReplies, LeasesAndRegistrationsMerge) {
    // Row by row: the first lease wins over the second, which is the same MAC written with dashes,
    // and its comment "Anna" beats the host name. Leases that are waiting or have no status are
    // dropped. An empty active MAC drops the lease too, with no fallback to "mac-address". In the
    // sixth row the active MAC and address replace the configured ones, and the empty comment
    // gives way to "laptop". The last has no registration, so it counts as LAN.
    const QList<QJsonObject> leases = rows(R"([
        {"status":"bound","mac-address":"4C:5E:0C:00:00:01","address":"10.0.0.1","host-name":"phone","comment":"Anna"},
        {"status":"bound","mac-address":"4c-5e-0c-00-00-01","address":"10.0.0.99","host-name":"again"},
        {"status":"waiting","mac-address":"4c:5e:0c:00:00:02","address":"10.0.0.2"},
        {"mac-address":"4c:5e:0c:00:00:03"},
        {"status":"bound","mac-address":"4c:5e:0c:00:00:04","active-mac-address":"","address":"10.0.0.4"},
        {"status":"bound","mac-address":"4c:5e:0c:00:00:05","active-mac-address":"4c:5e:0c:00:00:06",
         "address":"10.0.0.5","active-address":"10.0.0.6","comment":"","host-name":"laptop"},
        {"status":"bound","mac-address":"4c:5e:0c:00:00:07","address":"10.0.0.7"}])");
    // The interface is trimmed, so "wifi1 " becomes "Wi-Fi wifi1", and a row without one is plain
    // "Wi-Fi". In "x,5" only the unreadable half is lost, while "1,2,3" gives no usage at all. The
    // row without a valid MAC is skipped.
    const QList<QJsonObject> registrations = rows(R"([
        {"mac-address":"4c:5e:0c:00:00:01","interface":"wifi1 ","bytes":"1000,2000"},
        {"mac-address":"4c:5e:0c:00:00:02","interface":"wifi2","bytes":"x,5"},
        {"mac-address":"4c:5e:0c:00:00:06","bytes":"1,2,3"},
        {"mac-address":"not a mac","interface":"wifi1"}])");

    const QList<RouterClient> clients = MikroTikRouter::mergeClients(leases, registrations);

    // The order is part of the result: leased clients come first in lease order, then the
    // registrations that matched no lease.
    const QList<RouterClient> expected = {
        {macOf(1), "10.0.0.1", "Anna", "Wi-Fi wifi1", counted(1000, 2000), std::nullopt},
        {macOf(6), "10.0.0.6", "laptop", "Wi-Fi", std::nullopt, std::nullopt},
        {macOf(7), "10.0.0.7", std::nullopt, "LAN", std::nullopt, std::nullopt},
        // A registration without a bound lease: no address, no name.
        {macOf(2), std::nullopt, std::nullopt, "Wi-Fi wifi2", counted(std::nullopt, 5),
         std::nullopt},
    };
    EXPECT_EQ(clients, expected);
}

TEST(MikroTikReplies, UsageNeedsExactlyTwoCounters) {
    struct Case {
        const char* bytes;
        std::optional<RouterDeviceUsage> usage;
    };
    // Empty parts are dropped before counting, so ",10,,20," still holds two counters. The space
    // in "10, 20" makes the second part unreadable and leaves only that one unset.
    // 18446744073709551616 is 2^64, one more than 64 bits can hold, so it is unset rather than
    // wrapped to 0, and its neighbour 1 still counts.
    const Case cases[] = {
        {"10,20", counted(10, 20)},
        {",10,,20,", counted(10, 20)},
        {"10", std::nullopt},
        {"1,2,3", std::nullopt},
        {"10, 20", counted(10, std::nullopt)},
        {"18446744073709551616,1", counted(std::nullopt, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // With no leases passed in, this registration is the only source of a client, so the first
        // client below is the one under test.
        const QList<QJsonObject> registrations = {
            QJsonObject{{"mac-address", macOf(1)}, {"bytes", c.bytes}}};
        EXPECT_EQ(MikroTikRouter::mergeClients({}, registrations).first().usage, c.usage);
    }
}

TEST(MikroTikReplies, OwnRules) {
    struct Case {
        const char* row;
        bool own;
    };
    // A rule is the driver's own when its comment starts with "CV block", in that exact case, and
    // its action is "drop". No space is needed after the prefix, so "CV blocked too" matches, and
    // neither the chain nor a missing MAC plays a part.
    const Case cases[] = {
        {R"({"comment":"CV block Phone","action":"drop"})", true},
        {R"({"comment":"CV blocked too","action":"drop","chain":"input"})", true},
        {R"({"comment":"cv block Phone","action":"drop"})", false},
        {R"({"comment":"CV block Phone","action":"reject"})", false},
        {R"({"comment":"CV block Phone"})", false},
        {R"({"action":"drop"})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MikroTikRouter::isOwnBlockRule(QJsonDocument::fromJson(c.row).object()), c.own)
            << c.row;
}

TEST(MikroTikReplies, TheRuleCarriesTheMACInUpperCaseAndAShortName) {
    // The emoji is one code point but two UTF-16 units. The name is cut after 40 code points: 39
    // letters and the emoji stay, "tail" goes. Cutting after 40 QChars would split the emoji in
    // half.
    const QString longName = QString(39, u'n') + QStringLiteral("\U0001F600tail");
    const QJsonObject rule = MikroTikRouter::blockRule(macOf(10), longName);
    EXPECT_EQ(rule.value("src-mac-address"), "4C:5E:0C:00:00:10");
    EXPECT_EQ(rule.value("comment").toString(),
              QStringLiteral("CV block ") + QString(39, u'n') + QStringLiteral("\U0001F600"));
    EXPECT_EQ(rule.value("chain"), "forward");
    EXPECT_EQ(rule.value("action"), "drop");
    // An empty name leaves the bare prefix, which isOwnBlockRule still recognises, so the rule can
    // be found and lifted later.
    EXPECT_EQ(MikroTikRouter::blockRule(macOf(10), "").value("comment"), "CV block ");
}

// --- Against the router ---

TEST_F(MikroTikRouterTest, EveryCallCarriesTheBasicCredential) {
    // An empty user and password still make "user:password" (here ":").
    EXPECT_EQ(failureOf(driver.signIn("", "")), RouterError::wrongPassword());
    // The header is sent even when both parts are empty: the Base64 of ":" is "Og==", not an empty
    // string.
    EXPECT_EQ(router.requests().last().header("authorization"),
              "Basic " + QByteArray(":").toBase64());

    router.setSignIn("admin", "");
    runTask(driver.signIn("admin", ""));
    // Drops the requests made by signing in, so the loop checks only what the snapshot sends.
    router.clearRequests();
    runTask(driver.snapshot());
    for (const HttpRequest& request : router.requests())
        EXPECT_EQ(request.header("authorization"), "Basic " + QByteArray("admin:").toBase64())
            << request.target.constData();

    // Signing out forgets the credential. The next call still goes out, but without the header,
    // and it is the router's refusal that becomes the wrong password error.
    runTask(driver.signOut());
    router.clearRequests();
    EXPECT_EQ(failureOf(driver.snapshot()), RouterError::wrongPassword());
    EXPECT_TRUE(router.requests().first().header("authorization").isEmpty());
}

TEST_F(MikroTikRouterTest, RefusalsAndOddReplies) {
    struct Case {
        const char* what;
        HttpResponse reply;
        RouterError error;
    };
    const QString restMissing = QStringLiteral(
        "This MikroTik doesn't offer the REST interface (RouterOS 7 with the www service is "
        "needed).");
    // The status decides first: 404 means there is no REST interface, whatever the body says, and
    // 401 means a wrong password. Other failures quote the "detail" text if the body has one, and
    // otherwise fall back to the status number.
    const Case cases[] = {
        {"404 even with a JSON error", HttpResponse::json(R"({"detail":"x"})", 404),
         RouterError::unexpected(restMissing)},
        {"401", HttpResponse::text("", 401), RouterError::wrongPassword()},
        {"403 with a detail", HttpResponse::json(R"({"error":403,"detail":"not allowed"})", 403),
         RouterError::unexpected("The MikroTik refused the request: not allowed.")},
        {"500 page", HttpResponse::text("<html>oops</html>", 500),
         RouterError::unexpected("The MikroTik refused the request: HTTP 500.")},
        {"500 without detail", HttpResponse::json(R"({"error":500})", 500),
         RouterError::unexpected("The MikroTik refused the request: HTTP 500.")},
        {"no HTTP", HttpResponse::garbage(), RouterError::unreachable("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sign-in asks for this path, so scripting it alone decides how sign-in ends.
        router.route("GET", "/rest/system/identity",
                     [reply = c.reply](const HttpRequest&) { return reply; });
        const RouterError error = failureOf(driver.signIn("admin", "secret"));
        // The table gives no message for this case, so only the kind of error is compared.
        if (c.error.kind() == RouterError::Kind::unreachable)
            EXPECT_EQ(error.kind(), RouterError::Kind::unreachable);
        else
            EXPECT_EQ(error, c.error);
    }

    // A single missing registration table is tolerated by the snapshot, but a router without any
    // REST interface must fail it with the same message that sign-in gives.
    router.offersREST = false;
    EXPECT_EQ(failureOf(driver.snapshot()), RouterError::unexpected(restMissing));
}

TEST_F(MikroTikRouterTest, ASuccessThatIsNoJSONIsTheJSONReadersOwnError) {
    signIn();
    router.route("GET", "/rest/ip/dhcp-server/lease",
                 [](const HttpRequest&) { return HttpResponse::text("<html>ok</html>"); });
    // The status is 200, so none of the refusal messages apply and the parser's exception passes
    // through the driver unchanged.
    EXPECT_THROW(runTask(driver.snapshot()), RouterJSONError);

    // An empty success is an empty object: no leases.
    router.route("GET", "/rest/ip/dhcp-server/lease", [](const HttpRequest&) {
        return HttpResponse::text("", 200, "application/json");
    });
    // The lease list is lenient here. The firewall list treats the same empty body as a failure,
    // because there "no rules" would be a false statement about who is blocked.
    EXPECT_TRUE(runTask(driver.snapshot()).clients.isEmpty());
}

TEST_F(MikroTikRouterTest, ASilentRouterTimesOut) {
    router.route("GET", "/rest/system/identity",
                 [](const HttpRequest&) { return HttpResponse::hang(); });
    // A router that never answers counts as unreachable, the same kind as one that answers with
    // something other than HTTP.
    EXPECT_EQ(failureOf(driver.signIn("admin", "secret")).kind(), RouterError::Kind::unreachable);
}

TEST_F(MikroTikRouterTest, SnapshotFallsBackToTheOlderWirelessTable) {
    router.leases.append(FakeMikroTikRouter::lease(macOf(1), "10.0.0.1", "phone"));
    router.wirelessRegistrations =
        QJsonArray{FakeMikroTikRouter::registration(macOf(1), "wlan1", "5,6")};
    signIn();
    // Read before the snapshot starts, as the snapshot must carry exactly this time.
    const QDateTime started = clock.now();

    RouterSnapshot reading = runTask(driver.snapshot());
    EXPECT_EQ(reading.takenAt, started);
    EXPECT_EQ(reading.clients, (QList<RouterClient>{{macOf(1), "10.0.0.1", "phone", "Wi-Fi wlan1",
                                                     counted(5, 6), std::nullopt}}));
    EXPECT_TRUE(reading.links.isEmpty());
    // An empty set says the rules were read and block nobody; nullopt would say they could not be
    // read.
    EXPECT_EQ(reading.blocked, QSet<QString>());
    EXPECT_EQ(router.requestsTo("/rest/interface/wireless/registration-table").size(), 1);

    // With rows in the newer table the older one is not asked; a missing one is no failure.
    router.wifiRegistrations = QJsonArray{FakeMikroTikRouter::registration(macOf(1), "wifi1", "")};
    // Resetting the table makes it absent, which differs from an empty array: that is a table with
    // no rows.
    router.wirelessRegistrations.reset();
    router.clearRequests();
    reading = runTask(driver.snapshot());
    EXPECT_EQ(reading.clients.first().linkID, "Wi-Fi wifi1");
    EXPECT_TRUE(router.requestsTo("/rest/interface/wireless/registration-table").isEmpty());

    // With neither table present the lease still yields its client, now shown as LAN because
    // nothing marks it as wireless.
    router.wifiRegistrations.reset();
    EXPECT_EQ(runTask(driver.snapshot()).clients.first().linkID, "LAN");
}

TEST_F(MikroTikRouterTest, BlockedListReadsOwnActiveRules) {
    router.addRule(QJsonObject{{"chain", "forward"}, {"action", "accept"}, {"comment", "lan"}});
    router.addRule(rule("CV block Phone", macOf(1)));
    QJsonObject disabled = rule("CV block TV", macOf(2));
    disabled.insert("disabled", "true");
    router.addRule(disabled);
    // Only the text "true" switches a rule off. The JSON boolean does not, so this MAC is expected
    // in the result.
    QJsonObject booleanTrue = rule("CV block Tablet", macOf(3));
    booleanTrue.insert("disabled", true);
    router.addRule(booleanTrue);
    router.addRule(rule("Someone else's", macOf(4)));
    // An own rule whose MAC can't be read is left out, without failing the rest of the list.
    router.addRule(rule("CV block bad", "nonsense"));
    signIn();

    EXPECT_EQ(runTask(driver.blockedMACs()), (QSet<QString>{macOf(1), macOf(3)}));
}

// A filter reply that is no list of rules once read as "no rules": nobody blocked, and an unblock
// that succeeded without lifting anything.
TEST_F(MikroTikRouterTest, AFilterReplyThatIsNoListOfRulesIsAFailure) {
    // With a rule in place, a reply misread as "no rules" would give a visibly wrong answer
    // instead of an accidentally right one.
    router.addRule(rule("CV block Phone", macOf(1)));
    signIn();
    const RouterError noRules =
        RouterError::unexpected("The MikroTik didn't return its firewall rules.");
    // Three ways to be no list of rules: an object, an array with one element that isn't an
    // object, and an empty body.
    for (const HttpResponse& reply :
         {HttpResponse::json(R"({"ret":"*1"})"), HttpResponse::json(R"([{"chain":"forward"},"x"])"),
          HttpResponse::text("", 200, "application/json")}) {
        router.route("GET", "/rest/ip/firewall/filter",
                     [reply](const HttpRequest&) { return reply; });
        EXPECT_EQ(failureOf(driver.blockedMACs()), noRules);
        EXPECT_EQ(failureOf(driver.unblock(macOf(1))), noRules);
        // The snapshot doesn't fail as a whole: it marks the blocked set as unknown and keeps the
        // rest.
        EXPECT_EQ(runTask(driver.snapshot()).blocked, std::nullopt);
    }
    EXPECT_TRUE(callsTo("DELETE").isEmpty());
    EXPECT_EQ(router.filterRules.size(), 1);

    // An empty list is a real one.
    router.route("GET", "/rest/ip/firewall/filter",
                 [](const HttpRequest&) { return HttpResponse::json("[]"); });
    EXPECT_TRUE(runTask(driver.blockedMACs()).isEmpty());
    runTask(driver.unblock(macOf(1)));
}

TEST_F(MikroTikRouterTest, BlockPlacesTheRuleBeforeTheFirstForwardRule) {
    router.addRule(QJsonObject{{"chain", "input"}, {"action", "accept"}});
    QJsonObject disabledForeign{{"chain", "forward"}, {"action", "accept"}, {"disabled", "true"}};
    // RouterOS goes through a chain in order, so a drop rule behind an accept might never be
    // reached. The new rule therefore goes before the first forward rule, even if that one is
    // disabled and not ours; the input rule above it is passed over.
    const QString anchor = router.addRule(disabledForeign);
    router.addRule(QJsonObject{{"chain", "forward"}, {"action", "fasttrack-connection"}});
    signIn();

    runTask(driver.block(macOf(1), "Kid's tablet"));

    const HttpRequest put = callsTo("PUT").first();
    EXPECT_EQ(put.path, "/rest/ip/firewall/filter");
    const QJsonObject sent = QJsonDocument::fromJson(put.body).object();
    EXPECT_EQ(sent, (QJsonObject{{"chain", "forward"},
                                 {"action", "drop"},
                                 {"src-mac-address", "4C:5E:0C:00:00:01"},
                                 {"comment", "CV block Kid's tablet"},
                                 {"place-before", anchor}}));
    // The anchor moved from index 1 to 2: the input rule, the new block, the anchor, then the
    // fasttrack rule.
    EXPECT_EQ(router.ruleIDs().indexOf(anchor), 2);

    // Already blocked: the list is read and nothing else.
    router.clearRequests();
    runTask(driver.block(macOf(1), "Kid's tablet"));
    EXPECT_EQ(router.requests().size(), 1);
}

TEST_F(MikroTikRouterTest, BlockWithoutForwardChainGoesWithoutPlacement) {
    router.addRule(QJsonObject{{"chain", "input"}, {"action", "accept"}});
    // A disabled rule of ours does not count: a second, active one is added.
    QJsonObject disabled = rule("CV block Phone", macOf(1));
    // Moved to the input chain so that no forward rule is left to serve as an anchor.
    disabled.insert("chain", "input");
    disabled.insert("disabled", "true");
    router.addRule(disabled);
    signIn();

    runTask(driver.block(macOf(1), "Phone"));

    // The key must be absent, not present with an empty value.
    EXPECT_FALSE(
        QJsonDocument::fromJson(callsTo("PUT").first().body).object().contains("place-before"));
    EXPECT_EQ(router.filterRules.size(), 3);
    EXPECT_EQ(runTask(driver.blockedMACs()), QSet<QString>{macOf(1)});
}

TEST_F(MikroTikRouterTest, ARuleTheRouterDidNotKeepFailsTheBlock) {
    // The fake now answers the PUT with success but stores nothing. The driver notices because it
    // reads the rules again after adding one.
    router.keepsNewRules = false;
    signIn();
    EXPECT_EQ(failureOf(driver.block(macOf(1), "Phone")),
              RouterError::unexpected("The MikroTik accepted the rule but it didn't appear."));
}

// Once the router took the rule, a failure is marked: the rule may stand all the same. Its
// answer to the rule, and anything before it, is the router's own word and is not.
TEST_F(MikroTikRouterTest, FailuresAfterTheRuleWasTakenAreMarked) {
    const auto isPut = [](const HttpRequest& request) { return request.method == "PUT"; };
    const auto isList = [](const HttpRequest& request) { return request.method == "GET"; };
    const struct {
        const char* what;
        std::function<void()> script;
        RouterError failure;
        bool marked;
    } cases[] = {
        {"the rule is not kept", [&] { router.keepsNewRules = false; },
         RouterError::unexpected("The MikroTik accepted the rule but it didn't appear."), true},
        {"the answer to the rule is lost, and the rule too",
         [&] {
             // Both things go wrong here, and the lost reply is what gets reported, not the
             // message that the rule didn't appear.
             router.keepsNewRules = false;
             router.resetAfterHandling(isPut);
         },
         RouterError::unreachable("Recv failure: Connection reset by peer"), true},
        {"the list after the rule fails",
         [&] {
             // The flag is shared through a pointer because the lambda is not mutable and may be
             // copied. The list read before the PUT passes, the PUT sets the flag, and the list
             // read after it gets the 500.
             const auto put = std::make_shared<bool>(false);
             router.replyAfterHandling(
                 [=](const HttpRequest& request) {
                     *put = *put || isPut(request);
                     return *put && isList(request);
                 },
                 HttpResponse::json("[]", 500));
         },
         RouterError::unexpected("The MikroTik refused the request: HTTP 500."), true},
        {"the rule is answered with an error",
         [&] { router.replyAfterHandling(isPut, HttpResponse::json("{}", 500)); },
         RouterError::unexpected("The MikroTik refused the request: HTTP 500."), false},
        {"the list before the rule fails",
         [&] { router.replyAfterHandling(isList, HttpResponse::json("[]", 500)); },
         RouterError::unexpected("The MikroTik refused the request: HTTP 500."), false},
    };
    // Signing in comes before any script is set, since its own request is a GET that isList would
    // match.
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A script may have changed the rules or keepsNewRules, so both are put back before each
        // case.
        router.filterRules = QJsonArray();
        router.keepsNewRules = true;
        c.script();
        const RouterError failure = failureOf(driver.block(macOf(1), "Phone"));
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(failure.changeMayBeMade(), c.marked);
    }
}

TEST_F(MikroTikRouterTest, UnblockDeletesEveryOwnRuleOfTheMACInOrder) {
    const QString first = router.addRule(rule("CV block Phone", macOf(1)));
    router.addRule(rule("CV block TV", macOf(2)));
    router.addRule(rule("Parents' rule", macOf(1)));
    // Found although it is disabled and its MAC is written with dashes: unblocking removes
    // disabled rules too, while the blocked list ignores them.
    QJsonObject disabled = rule("CV block Phone", "4C-5E-0C-00-00-01");
    disabled.insert("disabled", "true");
    const QString second = router.addRule(disabled);
    signIn();

    runTask(driver.unblock(macOf(1)));

    QStringList deleted;
    for (const HttpRequest& request : callsTo("DELETE"))
        deleted.append(QString::fromUtf8(request.path));
    EXPECT_EQ(deleted, (QStringList{"/rest/ip/firewall/filter/" + first,
                                    "/rest/ip/firewall/filter/" + second}));
    // Of the four rules, the one for the other MAC and the foreign one for the same MAC remain.
    EXPECT_EQ(router.filterRules.size(), 2);

    // Not listed: one list request, success.
    router.clearRequests();
    runTask(driver.unblock(macOf(9)));
    EXPECT_EQ(router.requests().size(), 1);
}

// A rule id is the router's own text: with "/" and dot segments in it, our DELETE must still
// name our rule and not, after address resolution, one of the user's.
TEST_F(MikroTikRouterTest, UnblockNamesARuleWhoseIdHoldsSlashesAndDotsAsOneSegment) {
    const QString crafted = QStringLiteral("*1F/../") + router.addRule(rule("Parents' rule", macOf(3)));
    QJsonObject own = rule("CV block Phone", macOf(1));
    own.insert(".id", crafted);
    // Appended directly rather than through addRule, so that the rule keeps the crafted id.
    router.filterRules.append(own);
    signIn();

    runTask(driver.unblock(macOf(1)));

    const QList<HttpRequest> deletes = callsTo("DELETE");
    ASSERT_EQ(deletes.size(), 1);
    // "*1F/../" is seven characters long, so mid(7) is the id of the parents' rule. Only the
    // slashes are escaped, as %2F; that is enough to keep the dots inside one segment.
    const QByteArray sent = "/rest/ip/firewall/filter/*1F%2F..%2F" + crafted.mid(7).toUtf8();
    EXPECT_EQ(deletes[0].path, sent);
    EXPECT_EQ(router.ruleIDs(), QStringList{crafted.mid(7)});
    // The log names the path as it went out.
    EXPECT_TRUE(routerLogText().contains("DELETE " + QString::fromUtf8(sent) + " -> 204"))
        << routerLogText().toStdString();

    // An id that no single segment can carry is refused before anything is sent.
    for (const char* id : {"..", ".", ""}) {
        // Dot segments can be resolved away even when percent-encoded, and an empty id would leave
        // the path of the whole list.
        QJsonObject odd = rule("CV block TV", macOf(2));
        odd.insert(".id", QString::fromLatin1(id));
        router.filterRules.append(odd);
        router.clearRequests();
        EXPECT_EQ(failureOf(driver.unblock(macOf(2))),
                  RouterError::unexpected(
                      "The MikroTik lists a block rule with an id that can't be deleted."))
            << id;
        EXPECT_TRUE(callsTo("DELETE").isEmpty()) << id;
        // Takes the odd rule out again, so each round tests one id alone.
        router.filterRules.removeLast();
    }
}

// A router that restarts a service after a change resets the connection before its reply. Each
// change reaches it once; the block, which reads the rules back, is judged by what it reads.
TEST_F(MikroTikRouterTest, AChangeWhoseReplyIsLostReachesTheRouterOnce) {
    // The connection opened by signing in is now reused. That is the case in which an HTTP client
    // may quietly repeat a request after a reset, so the counts below prove that a change is not
    // sent twice.
    router.setKeepAlive(true);
    signIn();
    const auto resetAfter = [this](const char* method) {
        router.resetAfterHandling(
            [method](const HttpRequest& request) { return request.method == method; });
    };

    resetAfter("PUT");
    // Succeeds despite the lost reply, because the rule shows up when the list is read back.
    runTask(driver.block(macOf(1), "Phone"));
    EXPECT_EQ(callsTo("PUT").size(), 1);
    EXPECT_EQ(router.filterRules.size(), 1);

    // Gone with a lost reply: not sent again, so no 404 taken for a missing REST interface.
    resetAfter("DELETE");
    // The rule is in fact gone, but unblocking doesn't read the list again, so the caller sees the
    // lost reply as a failure.
    EXPECT_EQ(failureOf(driver.unblock(macOf(1))),
              RouterError::unreachable("Recv failure: Connection reset by peer"));
    EXPECT_EQ(callsTo("DELETE").size(), 1);
    EXPECT_TRUE(router.filterRules.isEmpty());

    // A rule the router did not keep leaves the lost reply as the block's failure.
    router.keepsNewRules = false;
    // Without this, the PUT of the first block would be counted again below.
    router.clearRequests();
    resetAfter("PUT");
    EXPECT_EQ(failureOf(driver.block(macOf(2), "TV")),
              RouterError::unreachable("Recv failure: Connection reset by peer"));
    EXPECT_EQ(callsTo("PUT").size(), 1);
}

TEST_F(MikroTikRouterTest, DiagnosticPagesAreTheThreeListsOrFewer) {
    router.leases.append(FakeMikroTikRouter::lease(macOf(1), "10.0.0.1", "phone"));
    // An empty table still exists, so its page is saved and counted.
    router.wirelessRegistrations = QJsonArray();
    signIn();
    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 3);
    // Each file is named after its path below "/rest/", with "/" replaced by "__".
    EXPECT_EQ(diagnosticFiles(), (QStringList{"interface__wifi__registration-table.json",
                                              "interface__wireless__registration-table.json",
                                              "ip__dhcp-server__lease.json"}));
    EXPECT_EQ(
        QJsonDocument::fromJson(diagnosticPage("ip__dhcp-server__lease.json").toUtf8()).array(),
        router.leases);

    router.wirelessRegistrations.reset();
    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 2);
    // The page of the missing table from the first run is gone too: a new save replaces the old
    // set instead of adding to it.
    EXPECT_EQ(diagnosticFiles().size(), 2);
}

TEST_F(MikroTikRouterTest, WholeConversationFromDetectionToSignOut) {
    router.leases.append(FakeMikroTikRouter::lease(macOf(1), "10.0.0.1", "phone"));
    router.wirelessRegistrations = QJsonArray();
    router.addRule(QJsonObject{{"chain", "forward"}, {"action", "fasttrack-connection"}});
    // Detection creates its own driver, so this test leaves the fixture's driver alone.
    const RouterDetection detection =
        runTask(detectRouter("127.0.0.1", test::routerHTTPFactory({&router}), clock));
    ASSERT_EQ(detection.family, RouterFamily::mikroTik);
    // Borrowed from the detection result, which owns the driver and must outlive this pointer.
    auto* mikroTik = dynamic_cast<MikroTikRouter*>(detection.driver.get());
    ASSERT_NE(mikroTik, nullptr);
    EXPECT_EQ(mikroTik->brand(), "MikroTik");

    runTask(mikroTik->signIn("admin", "secret"));
    EXPECT_EQ(runTask(mikroTik->snapshot()).clients.size(), 1);
    runTask(mikroTik->block(macOf(1), "phone"));
    EXPECT_EQ(runTask(mikroTik->blockedMACs()), QSet<QString>{macOf(1)});
    // The fasttrack rule added above plus the new block.
    EXPECT_EQ(router.ruleIDs().size(), 2);
    runTask(mikroTik->unblock(macOf(1)));
    EXPECT_TRUE(runTask(mikroTik->blockedMACs()).isEmpty());
    EXPECT_EQ(runTask(mikroTik->saveDiagnosticPages()), 3);
    runTask(mikroTik->signOut());
    // A second sign-out must send nothing, so the count taken here may not change.
    const qsizetype calls = router.requests().size();
    runTask(mikroTik->signOut());
    EXPECT_EQ(router.requests().size(), calls);

    // Base64 is an encoding and hides nothing, so the encoded pair must stay out of sight just
    // like the password itself.
    expectKeptSecret({"secret", QString::fromLatin1(QByteArray("admin:secret").toBase64())});
}

}  // namespace
}  // namespace velmora
