/*
 * Tests the ASUS router driver at two levels: reply parsing and list editing are called directly
 * with JSON or list values, while the driver's coroutines run against a fake HTTP router. The
 * fake's nvram map is the state both sides share. A block or unblock reads the MULTIFILTER lists
 * through /appGet.cgi, posts the changed lists to /applyapp.cgi, waits on the clock and reads the
 * lists again to see whether the change took. Tests that read or change those lists sign in first,
 * because the fake leaves the lists out of its answer once the session is gone. The expected
 * values check both what the driver returns and what it sent, or left unsent.
 */
#include "router/drivers/asusrouter.h"
#include "router/routerdetection.h"
#include "support/drivertest.h"
#include "support/fakeasusrouter.h"
#include "support/manualclock.h"

#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeASUSRouter;
using test::HttpRequest;
using test::HttpResponse;
using test::runTask;

// MACs are made at run time: literals would hide a string freed while a coroutine still reads it.
QString macOf(int n) {
    // Pads n to two decimal digits, so macOf(1) ends in ":01"; from 100 on the last group would
    // have three digits and no longer be a MAC. The result has lower case and colons, the form the
    // driver reports, while most lists in these tests hold upper case or dashes.
    return QStringLiteral("a4:5e:60:00:00:%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Malformed text gives an empty object and no error, so a slip in a test's JSON shows up as
// missing fields.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

class ASUSRouterTest : public test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The driver's pauses end at once but are still recorded, so tests can check their lengths
        // through passedSleeps().
        clock.passSleeps();
        // Filtering starts switched off with empty lists. The schedule key
        // MULTIFILTER_MACFILTER_DAYTIME_V2 is left out on purpose: a missing key and an empty
        // value lead to different requests.
        router.nvram = {{"MULTIFILTER_ALL", "0"},
                        {"MULTIFILTER_ENABLE", ""},
                        {"MULTIFILTER_MAC", ""},
                        {"MULTIFILTER_DEVICENAME", ""}};
    }

    // The lists as the router holds them after the last apply.
    QString setting(const char* key) const { return router.nvram.value(QLatin1String(key)); }

    // Lists the change requests the fake received. An empty list proves that a failed call stopped
    // before it could alter the router.
    QList<HttpRequest> applies() const { return router.requestsTo("/applyapp.cgi"); }

    // The clock and the fake are declared before the driver, which is built from both: members are
    // constructed in this order and destroyed in reverse.
    test::ManualClock clock;
    FakeASUSRouter router;
    ASUSRouter driver{router.client(), clock};
};

// --- Reading the hook replies ---

TEST(ASUSReplies, ClientEntries) {
    struct Case {
        const char* what;
        const char* key;
        const char* entry;
        // nullopt means that the entry gives no client at all.
        std::optional<RouterClient> client;
    };
    // The last two fields are nullopt in the expected clients, since parsing an entry fills
    // neither of them.
    const auto client = [](const char* mac, std::optional<QString> ip, std::optional<QString> name,
                           const char* link) {
        return RouterClient{mac, std::move(ip), std::move(name), link, std::nullopt, std::nullopt};
    };
    // The first case shows the order of preference: nickName "Anna" wins over name "Galaxy", and
    // the upper-case MAC comes out in lower case. isWL picks the link: 1 is 2.4 GHz, 2 is 5 GHz, 3
    // is 5GHz-2 and 4 is 6 GHz, while 5 or no value is LAN. Both isWL and isOnline are read as
    // text or as a number, and isOnline also as a boolean. With no mac field the key is tried, so
    // a key such as "maclist" yields nothing.
    const Case cases[] = {
        {"nick name first, 2.4 GHz", "x",
         R"({"mac":"A4:5E:60:00:00:01","ip":"192.168.50.20","name":"Galaxy","nickName":"Anna","isWL":"1","isOnline":"1"})",
         client("a4:5e:60:00:00:01", "192.168.50.20", "Anna", "WL 2.4GHz")},
        {"empty nick name falls back to name", "x",
         R"({"mac":"a4:5e:60:00:00:01","name":"Galaxy","nickName":"","isWL":"2","isOnline":true})",
         client("a4:5e:60:00:00:01", std::nullopt, "Galaxy", "WL 5GHz")},
        {"MAC from the key, written with dashes", "A4-5E-60-00-00-0B",
         R"({"isWL":"3","isOnline":1})",
         client("a4:5e:60:00:00:0b", std::nullopt, std::nullopt, "WL 5GHz-2")},
        {"6 GHz, online as a word", "x",
         R"({"mac":"a4:5e:60:00:00:01","isWL":4,"isOnline":"online"})",
         client("a4:5e:60:00:00:01", std::nullopt, std::nullopt, "WL 6GHz")},
        {"band 5 is a cable", "x", R"({"mac":"a4:5e:60:00:00:01","isWL":"5","isOnline":"1"})",
         client("a4:5e:60:00:00:01", std::nullopt, std::nullopt, "LAN")},
        {"no band is a cable", "x", R"({"mac":"a4:5e:60:00:00:01","isOnline":"1"})",
         client("a4:5e:60:00:00:01", std::nullopt, std::nullopt, "LAN")},
        {"offline", "x", R"({"mac":"a4:5e:60:00:00:01","isOnline":"0"})", std::nullopt},
        {"offline as false", "x", R"({"mac":"a4:5e:60:00:00:01","isOnline":false})", std::nullopt},
        {"no online flag", "x", R"({"mac":"a4:5e:60:00:00:01"})", std::nullopt},
        {"no MAC anywhere", "maclist", R"({"isOnline":"1"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ASUSRouter::parseClientEntry(c.key, object(c.entry)), c.client);
    }
    // A valid MAC as the key isn't enough: the value has to be an object, and plain text gives no
    // client.
    EXPECT_EQ(ASUSRouter::parseClientEntry("a4:5e:60:00:00:01", QJsonValue("1")), std::nullopt);
}

TEST(ASUSReplies, ClientListComesSortedByMACWithoutBookkeepingKeys) {
    // The two device entries have no mac field, so their MACs come from the keys. The maclist
    // array and the ClientAPILevel text sit beside them in the same object and must not turn into
    // clients.
    const QJsonObject reply = object(R"({"get_clientlist":{
        "maclist":["A4:5E:60:00:00:09","A4:5E:60:00:00:02"],
        "A4:5E:60:00:00:09":{"isOnline":"1"},
        "A4:5E:60:00:00:02":{"isOnline":"1"},
        "ClientAPILevel":"2"}})");
    const QList<RouterClient> clients = ASUSRouter::parseClientList(reply);
    ASSERT_EQ(clients.size(), 2);
    EXPECT_EQ(clients[0].mac, "a4:5e:60:00:00:02");
    EXPECT_EQ(clients[1].mac, "a4:5e:60:00:00:09");
    // An array where the object of clients should be reads as no clients, not as a failure.
    EXPECT_TRUE(ASUSRouter::parseClientList(object(R"({"get_clientlist":[]})")).isEmpty());
}

TEST(ASUSReplies, Counters) {
    struct Case {
        const char* what;
        QJsonValue value;
        std::optional<std::uint64_t> counter;
    };
    // A counter is text in decimal or with a lower-case 0x prefix, or a JSON number. The largest
    // value is 2^64 - 1, which is 0xFFFFFFFFFFFFFFFF; one more, in either base, gives nullopt
    // instead of wrapping round to 0. Text that is only partly a number, such as "1.5" or " 12",
    // is refused whole.
    const Case cases[] = {
        {"decimal text", "12345", 12345},
        {"leading plus", "+7", 7},
        {"JSON number", 4096, 4096},
        {"lower-case 0x is hexadecimal", "0x1F", 31},
        {"hex digits in lower case", "0xff", 255},
        {"largest", "0xFFFFFFFFFFFFFFFF", 18446744073709551615ull},
        {"beyond 64 bits", "0x10000000000000000", std::nullopt},
        {"decimal beyond 64 bits", "18446744073709551616", std::nullopt},
        {"capital X", "0X1F", std::nullopt},
        {"bare 0x", "0x", std::nullopt},
        {"0x twice", "0x0x1F", std::nullopt},
        {"leading blanks", " 12", std::nullopt},
        {"minus", "-1", std::nullopt},
        {"fraction", "1.5", std::nullopt},
        {"empty", "", std::nullopt},
        {"missing", QJsonValue(QJsonValue::Undefined), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject netdev;
        // The undefined value stands for a missing key, so nothing is inserted and the parser
        // looks up a name that isn't there.
        if (!c.value.isUndefined())
            netdev.insert("INTERNET_rx", c.value);
        EXPECT_EQ(ASUSRouter::parseCounter("INTERNET_rx", netdev), c.counter);
    }
}

TEST(ASUSReplies, NetdevGivesTheInternetLineOnlyWhenBothCountersRead) {
    // The two counters may use different notations in one reply: "0x10" is 16 received and "32" is
    // 32 sent.
    EXPECT_EQ(
        ASUSRouter::parseNetdev(object(R"({"netdev":{"INTERNET_rx":"0x10","INTERNET_tx":"32"}})")),
        (QList<RouterLink>{{"WAN", "Internet connection (all devices)", false, 16, 32}}));
    // The capital X makes the received counter unreadable. The line is then dropped whole,
    // although the sent counter could be read.
    EXPECT_TRUE(
        ASUSRouter::parseNetdev(object(R"({"netdev":{"INTERNET_rx":"0X10","INTERNET_tx":"32"}})"))
            .isEmpty());
    EXPECT_TRUE(ASUSRouter::parseNetdev(object(R"({"netdev":{"INTERNET_rx":"16"}})")).isEmpty());
    EXPECT_TRUE(ASUSRouter::parseNetdev(object(R"({"netdev":"off"})")).isEmpty());
}

TEST(ASUSReplies, MultiFilterListsAreAlignedToTheMACs) {
    struct Case {
        const char* what;
        const char* reply;
        // nullopt marks a reply that can't be used as lists. It has to stay distinct from lists
        // that are present and empty, since a block writes back what it read plus one device.
        std::optional<MultiFilterLists> lists;
    };
    // The MAC list sets the length of the others, position by position. In the first case three
    // MACs meet one mode, so "2" becomes "2", "0", "0", and of the four names the last is cut.
    // Schedules follow the same rule once their key is present: an empty value with two MACs gives
    // two default schedules. A default schedule holds "<" inside, which doesn't split it, because
    // the devices are separated by ">".
    const Case cases[] = {
        {"short lists padded, long ones cut",
         R"({"MULTIFILTER_ALL":"1","MULTIFILTER_ENABLE":"2","MULTIFILTER_MAC":"A>B>C",
             "MULTIFILTER_DEVICENAME":"a>b>c>d"})",
         MultiFilterLists{"1", {"A", "B", "C"}, {"2", "0", "0"}, {"a", "b", "c"}, std::nullopt}},
        {"schedules present but empty get the default",
         R"({"MULTIFILTER_ALL":1,"MULTIFILTER_ENABLE":"2>0","MULTIFILTER_MAC":"A>B",
             "MULTIFILTER_DEVICENAME":"","MULTIFILTER_MACFILTER_DAYTIME_V2":""})",
         MultiFilterLists{"1",
                          {"A", "B"},
                          {"2", "0"},
                          {"", ""},
                          QStringList{"W03E21000700<W04122000800", "W03E21000700<W04122000800"}}},
        {"empty switch reads as off, empty lists stay empty",
         R"({"MULTIFILTER_ALL":"","MULTIFILTER_ENABLE":"","MULTIFILTER_MAC":"",
             "MULTIFILTER_DEVICENAME":""})",
         MultiFilterLists{"0", {}, {}, {}, std::nullopt}},
        {"a reply without the MAC list is no list at all",
         R"({"MULTIFILTER_ALL":"1","MULTIFILTER_ENABLE":"2","MULTIFILTER_DEVICENAME":"x"})",
         std::nullopt},
        {"nor one without the switch",
         R"({"MULTIFILTER_ENABLE":"2","MULTIFILTER_MAC":"A","MULTIFILTER_DEVICENAME":"x"})",
         std::nullopt},
        {"a dead session's answer", R"({"error_status":"2"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseMultiFilter(object(c.reply)), c.lists);
    }
    // The hook is compared as exact text. It asks for the schedule list too, which is how the
    // driver learns whether the router has one.
    EXPECT_EQ(multiFilterHook(),
              "nvram_get(MULTIFILTER_ALL);nvram_get(MULTIFILTER_ENABLE);nvram_get(MULTIFILTER_MAC);"
              "nvram_get(MULTIFILTER_DEVICENAME);nvram_get(MULTIFILTER_MACFILTER_DAYTIME_V2)");
}

TEST(ASUSReplies, BlockedMACsCountOnlyWhileFilteringIsOn) {
    // The first entry counts: its mode is 2 and its dashed MAC can be normalised. The second also
    // has mode 2 but no valid MAC, and the third has a valid MAC but mode 1.
    MultiFilterLists lists{"1",
                           {"A4-5E-60-00-00-01", "bad", "a4:5e:60:00:00:03"},
                           {"2", "2", "1"},
                           {"", "", ""},
                           std::nullopt};
    EXPECT_EQ(multiFilterBlockedMACs(lists), QSet<QString>{"a4:5e:60:00:00:01"});
    // The modes stay as they were. The switch alone decides here that nobody is blocked.
    lists.all = "0";
    EXPECT_TRUE(multiFilterBlockedMACs(lists).isEmpty());
}

TEST(ASUSReplies, BlockingEditsTheLists) {
    // The lists are const and withBlockedDevice() returns a changed copy, so both calls below
    // start from the same single entry with the switch off.
    const MultiFilterLists lists{"0", {"A4-5E-60-00-00-01"}, {"0"}, {"TV"}, QStringList{"sched"}};
    // A listed device, in another spelling: only its mode changes.
    EXPECT_EQ(withBlockedDevice(lists, macOf(1), "New name"),
              (MultiFilterLists{"1", {"A4-5E-60-00-00-01"}, {"2"}, {"TV"}, QStringList{"sched"}}));
    // A new one is appended: MAC in upper case, name without the separators and cut to 32
    // characters as the user sees them.
    const QString name =
        QStringLiteral("<Kid's> tablet ") + QString(17, u'x') + QStringLiteral("e\u0301zz");
    // Without "<" and ">" the name starts with "Kid's tablet ", 13 characters, and 17 x's make 30.
    // The e with its combining accent counts as one character, the 31st, so the first z is the
    // 32nd and the second is cut. Counting UTF-16 units instead would take the accent as the 32nd
    // and lose the first z as well.
    const MultiFilterLists added = withBlockedDevice(lists, macOf(2), name);
    EXPECT_EQ(added.macs, (QStringList{"A4-5E-60-00-00-01", "A4:5E:60:00:00:02"}));
    // The device already listed keeps mode 0: switching filtering on must not block it.
    EXPECT_EQ(added.enables, (QStringList{"0", "2"}));
    EXPECT_EQ(added.names[1],
              QStringLiteral("Kid's tablet ") + QString(17, u'x') + QStringLiteral("e\u0301z"));
    // This router has a schedule list, so the new device gets the default schedule and the lists
    // stay the same length.
    EXPECT_EQ(*added.daytimes, (QStringList{"sched", "W03E21000700<W04122000800"}));
    EXPECT_EQ(added.all, "1");
}

// --- Against the router ---

TEST_F(ASUSRouterTest, SignInSendsTheCredentialsAsTextWithTheAppHeader) {
    // A null user name still has to give valid credentials: the text to encode then starts with
    // the colon.
    router.user = QString();
    router.password = QStringLiteral("p\u00e4ss:(1);");
    runTask(driver.signIn(router.user, router.password));

    const HttpRequest login = router.requestsTo("/login.cgi").first();
    // The credentials are encoded as UTF-8, where the umlaut takes the two bytes c3 a4. The Base64
    // text follows the equals sign as it is, its padding not percent-encoded.
    EXPECT_EQ(login.body, "login_authorization=" + QByteArray(":p\xc3\xa4ss:(1);").toBase64());
    EXPECT_EQ(login.header("user-agent"), "asusrouter-Android-DUTUtil-1.0.0.245");
    ASSERT_EQ(router.liveTokens().size(), 1);
    // The token from the login reply becomes the asus_token cookie, which marks later requests as
    // part of this session.
    EXPECT_EQ(driver.http().cookie("asus_token"), *router.liveTokens().begin());

    // The hook goes as written, "(", ")" and ";" included, with the token.
    runTask(driver.blockedMACs());
    const HttpRequest hook = router.requestsTo("/appGet.cgi").first();
    EXPECT_EQ(hook.body, "hook=" + multiFilterHook().toUtf8());
    EXPECT_EQ(hook.header("user-agent"), "asusrouter-Android-DUTUtil-1.0.0.245");
}

TEST_F(ASUSRouterTest, SignInFailures) {
    struct Case {
        const char* what;
        std::optional<HttpResponse> reply;  // none: the fake's own answer
        RouterError error;
    };
    // The status may be a number or text, so 10 and "7" both mean locked out, and "1m" gives a
    // lockout without a duration. A token counts only as non-empty text: the number 5 is passed
    // over and the status beside it decides. A page that is no JSON is unexpected with status 200
    // but a wrong password with 401. The case without a reply comes first, because a route set by
    // another case stays on the fake and would answer in its place.
    const Case cases[] = {
        {"wrong password", std::nullopt, RouterError::wrongPassword()},
        {"locked out as a number, no time", HttpResponse::json(R"({"error_status":10})"),
         RouterError::lockedOut()},
        {"lock time that is no integer",
         HttpResponse::json(R"({"error_status":"7","remaining_lock_time":"1m"})"),
         RouterError::lockedOut()},
        {"empty token", HttpResponse::json(R"({"asus_token":""})"), RouterError::wrongPassword()},
        {"token as a number, then the status",
         HttpResponse::json(R"({"asus_token":5,"error_status":"10"})"), RouterError::lockedOut()},
        {"HTML page", HttpResponse::text("<html>login</html>"),
         RouterError::unexpected("Unexpected reply from the router (200).")},
        {"HTML page with 401", HttpResponse::text("<html>login</html>", 401),
         RouterError::wrongPassword()},
    };
    // The correct password is refused as well while the fake reports a lockout, and the remaining
    // 60 is carried into the error. The reset below lets the first case reach the fake's own
    // password check.
    router.lockedFor = QStringLiteral("60");
    EXPECT_EQ(failureOf(driver.signIn("admin", "secret")), RouterError::lockedOut(60));
    router.lockedFor.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply is copied into the handler, which stays in the fake after this round of the
        // loop.
        if (c.reply)
            router.route("POST", "/login.cgi",
                         [reply = *c.reply](const HttpRequest&) { return reply; });
        EXPECT_EQ(failureOf(driver.signIn("admin", "wrong")), c.error);
        // A failed sign-in must leave no token cookie behind, or later requests would go out as if
        // signed in.
        EXPECT_FALSE(driver.http().cookie("asus_token"));
    }
}

TEST_F(ASUSRouterTest, TransportFailuresAreUnreachable) {
    for (const HttpResponse& fault : {HttpResponse::garbage(), HttpResponse::reset()}) {
        router.route("POST", "/login.cgi", [fault](const HttpRequest&) { return fault; });
        // Just the kind is compared, as the message comes from the failed connection and isn't
        // fixed here.
        EXPECT_EQ(failureOf(driver.signIn("admin", "secret")).kind(),
                  RouterError::Kind::unreachable);
    }
}

TEST_F(ASUSRouterTest, ASilentRouterTimesOutAndSignOutStillForgetsTheSession) {
    runTask(driver.signIn("admin", "secret"));
    // The logout request gets no answer, so signOut() has to end through a timeout. It must still
    // complete without an error and drop its cookies.
    router.route("GET", "/Logout.asp", [](const HttpRequest&) { return HttpResponse::hang(); });
    runTask(driver.signOut(), 20s);
    EXPECT_TRUE(driver.http().cookies().isEmpty());
}

TEST_F(ASUSRouterTest, SnapshotReadsClientsCountersAndBlocks) {
    // The laptop is given no band and so counts as LAN; the phone's "2" below makes it 5 GHz.
    router.clients.insert("A4:5E:60:00:00:02", FakeASUSRouter::clientEntry(
                                                   "A4:5E:60:00:00:02", "192.168.50.22", "Laptop"));
    router.clients.insert(
        "A4:5E:60:00:00:01",
        FakeASUSRouter::clientEntry("A4:5E:60:00:00:01", "192.168.50.21", "Phone", "2"));
    // One counter is hexadecimal and one decimal: 0x2000 is 8192.
    router.netdev = object(R"({"INTERNET_rx":"0x2000","INTERNET_tx":"4096"})");
    router.nvram = {{"MULTIFILTER_ALL", "1"},
                    {"MULTIFILTER_ENABLE", "2"},
                    {"MULTIFILTER_MAC", "A4:5E:60:00:00:01"},
                    {"MULTIFILTER_DEVICENAME", "Phone"}};
    runTask(driver.signIn("admin", "secret"));
    // The manual clock doesn't run on by itself, so the time of the reading can be compared
    // exactly.
    const QDateTime started = clock.now();

    const RouterSnapshot reading = runTask(driver.snapshot());

    EXPECT_EQ(reading.takenAt, started);
    ASSERT_EQ(reading.clients.size(), 2);
    EXPECT_EQ(reading.clients[0], (RouterClient{macOf(1), "192.168.50.21", "Phone", "WL 5GHz",
                                                std::nullopt, std::nullopt}));
    EXPECT_EQ(reading.clients[1].linkID, "LAN");
    EXPECT_EQ(reading.links,
              (QList<RouterLink>{{"WAN", "Internet connection (all devices)", false, 8192, 4096}}));
    EXPECT_EQ(reading.blocked, QSet<QString>{macOf(1)});
}

TEST_F(ASUSRouterTest, SnapshotSurvivesFailedSecondaryReadsButNotAFailedClientList) {
    runTask(driver.signIn("admin", "secret"));
    // The hooks after the client list come back as a page that is no JSON.
    int hooks = 0;
    router.route("POST", "/appGet.cgi", [&hooks](const HttpRequest& request) {
        // The count also pins the order: the client list has to be the very first hook. If another
        // read came before it, that read would use up the count and the client list would get the
        // 500 page too.
        if (hooks++ == 0 && request.body.contains("get_clientlist"))
            return HttpResponse::json(R"({"get_clientlist":{}})");
        return HttpResponse::text("<html>busy</html>", 500);
    });
    const RouterSnapshot reading = runTask(driver.snapshot());
    EXPECT_TRUE(reading.links.isEmpty());
    // Blocks that couldn't be read are nullopt, not an empty set, which would claim that nobody is
    // blocked. Counters that couldn't be read leave the list of links empty.
    EXPECT_EQ(reading.blocked, std::nullopt);

    router.route("POST", "/appGet.cgi",
                 [](const HttpRequest&) { return HttpResponse::text("", 403); });
    // The client list is the one read a snapshot can't do without, so its failure comes out
    // unchanged; a 403 reads as a wrong password.
    EXPECT_EQ(failureOf(driver.snapshot()), RouterError::wrongPassword());
}

// A hook reply without the lists (a session that died, a firmware that did not answer) once read
// as "nobody blocked" and as empty lists to write back.
TEST_F(ASUSRouterTest, ListsTheRouterDidNotReturnAreNeitherReportedNorRewritten) {
    router.nvram = {{"MULTIFILTER_ALL", "1"},
                    {"MULTIFILTER_ENABLE", "2>2"},
                    {"MULTIFILTER_MAC", "A4:5E:60:00:00:01>A4:5E:60:00:00:02"},
                    {"MULTIFILTER_DEVICENAME", "Phone>TV"}};
    runTask(driver.signIn("admin", "secret"));
    // The fake forgets its sessions while the driver still holds its cookie, so the driver learns
    // of it just from the lists missing in the reply.
    router.endSessions();
    const RouterError missing =
        RouterError::unexpected("The router didn't return its parental-control lists.");

    EXPECT_EQ(failureOf(driver.blockedMACs()), missing);
    // The same missing lists that make blockedMACs() fail leave the snapshot standing, with its
    // blocked set unknown.
    EXPECT_EQ(runTask(driver.snapshot()).blocked, std::nullopt);
    EXPECT_EQ(failureOf(driver.block(macOf(3), "Tablet")), missing);
    EXPECT_EQ(failureOf(driver.unblock(macOf(1))), missing);
    EXPECT_TRUE(applies().isEmpty());
    EXPECT_EQ(setting("MULTIFILTER_MAC"), "A4:5E:60:00:00:01>A4:5E:60:00:00:02");
}

TEST_F(ASUSRouterTest, BlockAppendsANewDeviceAndSwitchesFilteringOn) {
    // The device already listed has mode 1, so it isn't blocked. The block has to carry it along
    // unchanged and in first place.
    router.nvram.insert("MULTIFILTER_ENABLE", "1");
    router.nvram.insert("MULTIFILTER_MAC", "A4:5E:60:00:00:09");
    router.nvram.insert("MULTIFILTER_DEVICENAME", "Parent");
    runTask(driver.signIn("admin", "secret"));

    runTask(driver.block(macOf(1), "Kid's <tablet>"));

    ASSERT_EQ(applies().size(), 1);
    const HttpRequest apply = applies().first();
    EXPECT_EQ(apply.header("user-agent"), "asusrouter-Android-DUTUtil-1.0.0.245");
    QStringList names;
    for (const auto& field : apply.formFields())
        names.append(field.first);
    // No schedule list on this router, so none is sent.
    EXPECT_EQ(names,
              (QStringList{"action_mode", "rc_service", "MULTIFILTER_ALL", "MULTIFILTER_ENABLE",
                           "MULTIFILTER_MAC", "MULTIFILTER_DEVICENAME"}));
    EXPECT_EQ(apply.formField("rc_service"), "restart_firewall");
    EXPECT_EQ(setting("MULTIFILTER_ALL"), "1");
    EXPECT_EQ(setting("MULTIFILTER_ENABLE"), "1>2");
    EXPECT_EQ(setting("MULTIFILTER_MAC"), "A4:5E:60:00:00:09>A4:5E:60:00:00:01");
    EXPECT_EQ(setting("MULTIFILTER_DEVICENAME"), "Parent>Kid's tablet");
    // One block makes one pause of 2 s, between the apply and the read-back.
    EXPECT_EQ(clock.passedSleeps(), std::vector<std::chrono::milliseconds>{2s});
}

TEST_F(ASUSRouterTest, SchedulesPresentButEmptyAreFilledAndSent) {
    router.nvram.insert("MULTIFILTER_ENABLE", "0");
    router.nvram.insert("MULTIFILTER_MAC", "A4:5E:60:00:00:09");
    // Here the key exists with an empty value, unlike in the set-up, so the router counts as
    // having schedules. The listed device gets the default first, then the new one is appended
    // with its own.
    router.nvram.insert("MULTIFILTER_MACFILTER_DAYTIME_V2", "");
    runTask(driver.signIn("admin", "secret"));

    runTask(driver.block(macOf(1), "Tablet"));

    EXPECT_EQ(setting("MULTIFILTER_MACFILTER_DAYTIME_V2"),
              "W03E21000700<W04122000800>W03E21000700<W04122000800");
}

TEST_F(ASUSRouterTest, UnblockRemovesTheWholeEntryAndKeepsTheSwitch) {
    router.nvram = {{"MULTIFILTER_ALL", "1"},
                    {"MULTIFILTER_ENABLE", "1>2"},
                    {"MULTIFILTER_MAC", "a4-5e-60-00-00-01>A4:5E:60:00:00:02"},
                    {"MULTIFILTER_DEVICENAME", "Phone>TV"},
                    {"MULTIFILTER_MACFILTER_DAYTIME_V2", "s1>s2"}};
    runTask(driver.signIn("admin", "secret"));

    // The dashed lower-case entry is matched by its normalised MAC. Its mode is 1, so it isn't
    // blocking anything, yet it is removed too. Position 0 goes from the four lists, which turns
    // "1>2" into "2", and the entry that stays keeps its spelling.
    runTask(driver.unblock(macOf(1)));
    EXPECT_EQ(setting("MULTIFILTER_MAC"), "A4:5E:60:00:00:02");
    EXPECT_EQ(setting("MULTIFILTER_ENABLE"), "2");
    EXPECT_EQ(setting("MULTIFILTER_DEVICENAME"), "TV");
    EXPECT_EQ(setting("MULTIFILTER_MACFILTER_DAYTIME_V2"), "s2");
    EXPECT_EQ(setting("MULTIFILTER_ALL"), "1");

    runTask(driver.unblock(macOf(2)));
    // Removing the last entry must write the lists as empty text; an old value left in one of them
    // would no longer match the MACs.
    for (const char* key : {"MULTIFILTER_MAC", "MULTIFILTER_ENABLE", "MULTIFILTER_DEVICENAME",
                            "MULTIFILTER_MACFILTER_DAYTIME_V2"})
        EXPECT_EQ(setting(key), "") << key;

    // Not listed: nothing sent, nothing read back.
    router.clearRequests();
    runTask(driver.unblock(macOf(3)));
    // The one request is the read that found no entry for this MAC.
    EXPECT_EQ(router.requests().size(), 1);
}

TEST_F(ASUSRouterTest, ChangesTheReadBackDoesNotShowFail) {
    // The same MAC is listed twice. An unblock takes out one entry, so the other still shows in
    // the read-back and the call fails instead of reporting success.
    router.nvram = {{"MULTIFILTER_ALL", "1"},
                    {"MULTIFILTER_ENABLE", "2>2"},
                    {"MULTIFILTER_MAC", "A4:5E:60:00:00:01>A4:5E:60:00:00:01"},
                    {"MULTIFILTER_DEVICENAME", "Phone>Phone"}};
    runTask(driver.signIn("admin", "secret"));
    EXPECT_EQ(failureOf(driver.unblock(macOf(1))),
              RouterError::unexpected("The router still lists a block for this device."));

    // The apply went out: the block may still take, and the failure says so.
    router.ignoresApply = true;
    const RouterError notShown = failureOf(driver.block(macOf(2), "TV"));
    EXPECT_EQ(notShown, RouterError::unexpected(
                            "The router accepted the request but the block didn't take effect."));
    EXPECT_TRUE(notShown.changeMayBeMade());

    // A list that cannot be read before the apply sent nothing; after it, the apply may stand.
    router.ignoresApply = false;
    // The number of applies so far tells the two failures below apart: in the first it must not
    // grow, in the second its growth triggers the fault.
    const qsizetype appliesBefore = applies().size();
    router.replyAfterHandling([](const HttpRequest& request) { return request.path == "/appGet.cgi"; },
                              HttpResponse::text("busy", 500));
    const RouterError before = failureOf(driver.block(macOf(2), "TV"));
    EXPECT_EQ(before, RouterError::unexpected("Unexpected reply from the router (500)."));
    EXPECT_FALSE(before.changeMayBeMade());
    EXPECT_EQ(applies().size(), appliesBefore);

    router.replyAfterHandling(
        [this, appliesBefore](const HttpRequest& request) {
            // The read before the apply passes, since the count is still appliesBefore. Once the
            // apply has arrived the count is higher, and the read-back gets the 500.
            return request.path == "/appGet.cgi" && applies().size() > appliesBefore;
        },
        HttpResponse::text("busy", 500));
    const RouterError after = failureOf(driver.block(macOf(2), "TV"));
    EXPECT_EQ(after, RouterError::unexpected("Unexpected reply from the router (500)."));
    EXPECT_TRUE(after.changeMayBeMade());
}

TEST_F(ASUSRouterTest, TheApplyReplyIsNotJudgedAndThePauseFollowsIt) {
    // This clock doesn't pass sleeps, so the driver stays in its pause until the test moves the
    // time. It is declared before the driver that uses it and so outlives it.
    test::ManualClock stillClock;
    ASUSRouter patient(router.client(), stillClock);
    // The apply is answered with an error status, yet the block must go on and succeed: the
    // read-back decides, not this reply.
    router.applyStatus = 500;
    runTask(patient.signIn("admin", "secret"));
    // The task runs up to its first wait right here, and the temporary strings are destroyed at
    // the end of the statement. The coroutine therefore needs copies of its own to finish the
    // block.
    QCoro::Task<> blocking = patient.block(macOf(1), "TV");

    // The HTTP exchanges need a running event loop, so the test waits in one, for up to 10 s,
    // until the driver sleeps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillClock.sleepers() == 1; }, 10000));
    EXPECT_EQ(applies().size(), 1);
    EXPECT_EQ(router.requestsTo("/appGet.cgi").size(), 1);
    // The pause must be exactly 2 s: after 1999 ms the driver still sleeps, and the next
    // millisecond wakes it.
    stillClock.advance(1999ms);
    EXPECT_EQ(stillClock.sleepers(), 1);
    stillClock.advance(1ms);
    runTask(std::move(blocking));
    // The second hook is the read-back. It was still missing in the check made during the pause,
    // so it can't have gone out early.
    EXPECT_EQ(router.requestsTo("/appGet.cgi").size(), 2);
}

TEST_F(ASUSRouterTest, SavesTheHomePageWhateverItsStatus) {
    router.homeStatus = 404;
    // The home page is fetched without signing in. The result is the number of pages saved, and a
    // 404 page counts.
    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 1);
    EXPECT_EQ(diagnosticFiles(), QStringList{"home.html"});
    EXPECT_EQ(diagnosticPage("home.html"), QString::fromUtf8(FakeASUSRouter::startPage));
    EXPECT_TRUE(router.requestsTo("/").first().header("user-agent") !=
                "asusrouter-Android-DUTUtil-1.0.0.245");

    router.route("GET", "/", [](const HttpRequest&) { return HttpResponse::reset(); });
    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 0);
    // home.html from the first call is gone as well, so a failed run doesn't leave an older page
    // that could pass for a new one.
    EXPECT_TRUE(diagnosticFiles().isEmpty());
}

TEST_F(ASUSRouterTest, WholeConversationFromDetectionToSignOut) {
    router.clients.insert(
        "x", FakeASUSRouter::clientEntry(macOf(1).toUpper(), "192.168.50.21", "Phone"));
    const RouterDetection detection =
        runTask(detectRouter("127.0.0.1", test::routerHTTPFactory({&router}), clock));
    ASSERT_EQ(detection.family, RouterFamily::asus);
    // The pointer doesn't own the driver. The detection result does, and has to live until the
    // last call.
    auto* asus = dynamic_cast<ASUSRouter*>(detection.driver.get());
    ASSERT_NE(asus, nullptr);
    EXPECT_EQ(asus->brand(), "ASUS");
    EXPECT_FALSE(asus->http().secure());

    runTask(asus->signIn("admin", "secret"));
    const RouterSnapshot before = runTask(asus->snapshot());
    EXPECT_EQ(before.clients.size(), 1);
    // An empty set, not nullopt: the lists were read and hold nobody.
    EXPECT_EQ(before.blocked, QSet<QString>());

    runTask(asus->block(macOf(1), "Phone"));
    EXPECT_EQ(runTask(asus->blockedMACs()), QSet<QString>{macOf(1)});
    runTask(asus->unblock(macOf(1)));
    EXPECT_TRUE(runTask(asus->blockedMACs()).isEmpty());
    EXPECT_EQ(runTask(asus->saveDiagnosticPages()), 1);
    runTask(asus->signOut());

    EXPECT_EQ(router.requestsTo("/Logout.asp").size(), 1);
    EXPECT_TRUE(router.liveTokens().isEmpty());
    EXPECT_TRUE(asus->http().cookies().isEmpty());
    // The block and the unblock each paused once; detection, sign-in and the reads added no pause.
    EXPECT_EQ(clock.passedSleeps(), (std::vector<std::chrono::milliseconds>{2s, 2s}));
    // The password is looked for as it stands and in the Base64 form sent at login, since neither
    // contains the other. The tokens issued during the conversation are added below.
    QStringList secrets{"secret", QString::fromLatin1(QByteArray("admin:secret").toBase64())};
    for (const QString& token : router.issuedTokens())
        secrets.append(token);
    expectKeptSecret(secrets);
}

}  // namespace
}  // namespace velmora
