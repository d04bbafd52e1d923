/*
 * Exercises the Xiaomi driver in three layers: the sign-in pieces against fixed answers, the
 * reading of device list and status objects, and whole conversations with a fake router. A sign-in
 * takes the key and the digest from the login page, builds a nonce from the clock, sends a proof
 * of the password and gets a token that the later calls need. Clients, addresses and blocks come
 * from the device list, while traffic and the internet link come from the status, so the second
 * may fail without harming the first. Driver and fake take their time from a clock, normally the
 * same one, because the router refuses a nonce whose time is too far off.
 */
#include "router/drivers/xiaomirouter.h"
#include "router/diagnosticpages.h"
#include "router/drivers/xiaomiprotocol.h"
#include "router/routerdetection.h"
#include "router/routererror.h"
#include "router/routerlog.h"
#include "support/drivertest.h"
#include "support/fakexiaomirouter.h"
#include "support/manualclock.h"
#include "support/routerfailure.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::DriverTest;
using test::FakeXiaomiRouter;
using test::HttpRequest;
using test::HttpResponse;
using test::routerClient;
using test::routerFailure;
using test::runTask;

// Four fields joined by underscores: a fixed 0, the MAC with colons, the time in seconds and a
// number. The time is field 2 counted from zero, which the conversation test further down picks
// out.
const QString knownNonce = QStringLiteral("0_aa:bb:cc:dd:ee:ff_1700000000_1234");

// --- Sign-in pieces, against answers worked out with sha1sum and sha256sum --------------------

TEST(XiaomiProtocolTest, KnownAnswersOfTheNonceAndTheProof) {
    // The MAC goes in as six raw bytes and comes out as small hex digits with colons.
    EXPECT_EQ(xiaomi::nonce(QByteArray::fromHex("aabbccddeeff"), 1700000000, 1234), knownNonce);
    const QString builtIn = QString::fromLatin1(xiaomi::defaultBuiltInKey);
    // The same password and nonce give three proofs here. The flag beside the key chooses the
    // digest, SHA-1 with 40 hex digits or SHA-256 with 64, and the last check changes nothing but
    // the key.
    EXPECT_EQ(xiaomi::passwordProof("secret", knownNonce, {builtIn, false}),
              "baf0a98c4ad0c392de23d25a675e2d29e25b8af4");
    EXPECT_EQ(xiaomi::passwordProof("secret", knownNonce, {builtIn, true}),
              "4a7492e8fe6ce1e28da20a513c70d90b88316abe506b3f4d083b26a09312b713");
    EXPECT_EQ(xiaomi::passwordProof("secret", knownNonce,
                                    {QStringLiteral("A1B2C3D4E5F60718293A4B5C6D7E8F90"), false}),
              "dcf2b30f49a004033b9403fa202e3651db20cfbe");
}

TEST(XiaomiProtocolTest, TheLoginPageNamesTheKeyAndTheDigest) {
    struct Case {
        const char* page;
        const char* key;
        bool sha256;
    };
    // The first key on the page wins, and the blank after the colon is optional. Only
    // newEncryptMode with the value 1, spelled in exactly this case, selects SHA-256; an
    // encryptMode: 1 later on the page does not count. A key in double quotes is not recognised.
    // Key and digest are found independently, so a page may name one and leave the other at its
    // default.
    const Case cases[] = {
        {"key: 'A1B2C3D4E5F60718293A4B5C6D7E8F90', iv: 'x'", "A1B2C3D4E5F60718293A4B5C6D7E8F90",
         false},
        {"key:'abc' key: 'def' newEncryptMode:1", "abc", true},
        {"newEncryptMode: 1", "builtin", true},
        {"newEncryptMode: 2 encryptMode: 1", "builtin", false},
        {"NewEncryptMode: 1 key: \"abc\"", "builtin", false},
        {"", "builtin", false},
    };
    for (const Case& c : cases) {
        // The second argument is what comes back when the page names no key. A word that is no
        // real key makes it plain in the results where the value came from.
        const xiaomi::LoginChallenge challenge = xiaomi::loginChallenge(c.page, "builtin");
        EXPECT_EQ(challenge.key, c.key) << c.page;
        EXPECT_EQ(challenge.sha256, c.sha256) << c.page;
    }
}

TEST(XiaomiProtocolTest, RatesAreWholeFiniteCLocaleNumbers) {
    // The whole text must be a number: blanks at either end, a unit or a decimal comma make it
    // nothing rather than a partial value. An exponent is allowed, so 1e3 is 1000, but 1e999 is
    // beyond a double and is dropped like inf and nan. A minus sign passes here; what becomes of a
    // negative amount is decided where the traffic is read.
    const QList<QPair<QString, std::optional<double>>> cases = {
        {"1.5", 1.5},
        {"2048", 2048},
        {"-3", -3},
        {"1e3", 1000},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"1,5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"", std::nullopt},
        {"12kB", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(xiaomi::rateValue(text), expected) << text.toStdString();
}

class XiaomiSettingsTest : public test::TempHomeTest {};

TEST_F(XiaomiSettingsTest, TheBuiltInKeyIsASetting) {
    EXPECT_EQ(xiaomi::builtInKey(), "6e1d0b9c4f72e3e85d06c1b7f49e2d1c");
    // The key is looked up at each call and not remembered from the first one, so a changed
    // setting takes effect at once.
    QSettings().setValue(xiaomi::builtInKeySetting, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(xiaomi::builtInKey(), "00112233445566778899aabbccddeeff");
    QSettings().setValue(xiaomi::builtInKeySetting, "");
    EXPECT_EQ(xiaomi::builtInKey(), "6e1d0b9c4f72e3e85d06c1b7f49e2d1c");
}

// --- Readings --------------------------------------------------------------------------------

QJsonObject entry(const QString& mac, const QString& ip, const QString& name,
                  const QJsonValue& type, bool online = true, bool wan = true) {
    // Online and allowed onto the internet are the defaults, so a test spells out only the flag it
    // is about.
    return FakeXiaomiRouter::deviceEntry(mac, ip, name, type, online, wan);
}

QJsonObject listOf(const QJsonArray& entries) {
    // The shape of a reply that succeeded, with code 0 beside the list.
    return {{"code", 0}, {"list", entries}};
}

TEST(XiaomiReadingTest, DevicesTheirBandsAndTheirTraffic) {
    // The first address is offline and the second online. One online address is enough to list the
    // device, yet the address shown is still the first, 192.168.31.50. The online flag may be a
    // boolean or a number.
    QJsonObject twoAddresses = entry("AA:00:00:00:00:05", "192.168.31.50", "tv", 2);
    twoAddresses.insert("ip", QJsonArray{QJsonObject{{"ip", "192.168.31.50"}, {"online", false}},
                                         QJsonObject{{"ip", "192.168.31.51"}, {"online", 1}}});
    // A device without addresses is still listed, just without one. Its name comes from oname when
    // name has nothing to offer, and a type outside the known ones, here 7, reads as LAN.
    QJsonObject noAddress = entry("aa-00-00-00-00-06", "", "", "7");
    noAddress.insert("ip", QJsonArray{});
    noAddress.insert("name", "");
    noAddress.insert("oname", "printer");
    // The text no is not taken for an offline flag, so the watch stays in the list. With no type
    // at all it counts as LAN.
    QJsonObject textOnline = entry("aa:00:00:00:00:07", "192.168.31.70", "watch", "1");
    textOnline.insert("ip", QJsonArray{QJsonObject{{"ip", "192.168.31.70"}, {"online", "no"}}});
    textOnline.remove("type");
    // The type may be a text or a number. The device named away is offline and the one after it
    // has no valid MAC, so both are missing from the result; the others keep their order.
    const QJsonObject devices = listOf(QJsonArray{
        entry("aa:00:00:00:00:01", "192.168.31.10", "phone", "1"),
        entry("aa:00:00:00:00:02", "192.168.31.20", "laptop", 3),
        entry("aa:00:00:00:00:03", "192.168.31.30", "away", "2", false),
        entry("no mac", "192.168.31.40", "nothing", "1"),
        twoAddresses,
        noAddress,
        textOnline,
    });
    // Traffic is matched to devices by MAC whatever its capitals. For the phone, 1.5e3 becomes
    // 1500, inf becomes no value and the negative upload of -7.5 becomes 0. The laptop has two
    // entries and the later one counts: 2.5, not 1. An entry whose MAC is no text is passed over.
    const QJsonObject status{
        {"dev", QJsonArray{QJsonObject{{"mac", "AA:00:00:00:00:01"},
                                       {"downspeed", "100"},
                                       {"upspeed", "inf"},
                                       {"download", "1.5e3"},
                                       {"upload", "-7.5"}},
                           QJsonObject{{"mac", "aa:00:00:00:00:02"}, {"downspeed", "1"}},
                           QJsonObject{{"mac", "aa:00:00:00:00:02"},
                                       {"downspeed", 2.5},
                                       {"upspeed", " 3"},
                                       {"download", "12"},
                                       {"upload", "x"}},
                           QJsonObject{{"mac", true}, {"downspeed", "9"}}}},
        {"wan", QJsonObject{{"download", "1000"}, {"upload", 2000}}},
    };

    // The four usage values are down speed, up speed, downloaded and uploaded. The last three
    // devices have no entry in the status, so they carry no usage at all, which differs from a
    // usage whose values are missing.
    EXPECT_EQ(XiaomiRouter::deviceTraffic(devices, status),
              (QList<RouterClient>{
                  routerClient("aa:00:00:00:00:01", "192.168.31.10", "phone", "Wi-Fi 2.4GHz",
                               RouterDeviceUsage{100.0, std::nullopt, 1500, 0}),
                  routerClient("aa:00:00:00:00:02", "192.168.31.20", "laptop", "Guest Wi-Fi",
                               RouterDeviceUsage{2.5, std::nullopt, 12, std::nullopt}),
                  routerClient("aa:00:00:00:00:05", "192.168.31.50", "tv", "Wi-Fi 5GHz"),
                  routerClient("aa:00:00:00:00:06", std::nullopt, "printer", "LAN"),
                  routerClient("aa:00:00:00:00:07", "192.168.31.70", "watch", "LAN"),
              }));
    // The totals may be text or number, here one of each.
    EXPECT_EQ(XiaomiRouter::internetLink(status),
              (QList<RouterLink>{{"WAN", "Internet connection (all devices)", false, 1000, 2000}}));
    // A link needs both totals. With the upload missing there is no link, rather than one that
    // claims zero.
    EXPECT_TRUE(XiaomiRouter::internetLink({{"wan", QJsonObject{{"download", "1000"}}}}).isEmpty());
    EXPECT_TRUE(XiaomiRouter::internetLink({}).isEmpty());
}

// An array is read only when every item is an object: reading around an odd item would give
// the devices after it the wrong place.
TEST(XiaomiReadingTest, ArraysWithAnItemThatIsNoObjectAreReadAsNone) {
    // The last flag takes internet access away, so this device also appears in the blocked sets
    // below.
    const QJsonObject phone = entry("aa:00:00:00:00:01", "192.168.31.10", "phone", "1", true, false);
    QJsonObject oddAddresses = phone;
    // One valid offline address and a number. Reading around the number would leave an offline
    // device, which would drop out of the clients. Voiding the array leaves a device without
    // addresses, and such a device is listed.
    oddAddresses.insert("ip", QJsonArray{QJsonObject{{"ip", "192.168.31.10"}, {"online", 0}}, 7});
    const QJsonObject traffic{{"mac", "aa:00:00:00:00:01"}, {"download", "12"}};
    // The damage stays at the level of the broken array. An odd item in the device list empties
    // both clients and blocks, one among the addresses costs the device only its address, and one
    // in the traffic costs only the usage.
    const struct {
        const char* what;
        QJsonObject devices;
        QJsonArray dev;
        QList<RouterClient> clients;
        QSet<QString> blocked;
    } cases[] = {
        {"all objects", listOf({phone}), {traffic},
         {routerClient("aa:00:00:00:00:01", "192.168.31.10", "phone", "Wi-Fi 2.4GHz",
                       RouterDeviceUsage{std::nullopt, std::nullopt, 12, std::nullopt})},
         {"aa:00:00:00:00:01"}},
        {"a device list with a text", listOf({phone, "phone"}), {traffic}, {}, {}},
        {"a device list with null", listOf({QJsonValue::Null, phone}), {traffic}, {}, {}},
        {"addresses with a number: none, so no offline one either", listOf({oddAddresses}),
         {traffic},
         {routerClient("aa:00:00:00:00:01", std::nullopt, "phone", "Wi-Fi 2.4GHz",
                       RouterDeviceUsage{std::nullopt, std::nullopt, 12, std::nullopt})},
         {"aa:00:00:00:00:01"}},
        {"traffic with an array", listOf({phone}), {traffic, QJsonArray{traffic}},
         {routerClient("aa:00:00:00:00:01", "192.168.31.10", "phone", "Wi-Fi 2.4GHz")},
         {"aa:00:00:00:00:01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(XiaomiRouter::deviceTraffic(c.devices, QJsonObject{{"dev", c.dev}}), c.clients);
        EXPECT_EQ(XiaomiRouter::blockedFromDeviceList(c.devices), c.blocked);
    }
}

// A host name of megabytes is cut where the list is read: nothing downstream (devices, the
// history rewritten on every scan, the terminal) ever holds it whole.
TEST(XiaomiReadingTest, AHugeNameIsCutWhereItIsRead) {
    // Three characters repeated 1,048,576 times, a little over three million in all.
    const QString huge = QStringLiteral("tv-").repeated(1 << 20);
    const QJsonObject devices =
        listOf(QJsonArray{entry("aa:00:00:00:00:01", "192.168.31.10", huge, "1")});
    const QList<RouterClient> clients = XiaomiRouter::deviceTraffic(devices, {});
    ASSERT_EQ(clients.size(), 1);
    // 255 characters are 85 whole repeats of the three, so the limit falls at the end of a repeat
    // here.
    EXPECT_EQ(clients[0].hostName, huge.left(255));
}

TEST(XiaomiReadingTest, BlockedDevicesAreThoseWithoutWanConnectedOrNot) {
    // A flag given as the text 0 blocks just as the number does.
    QJsonObject textFlag = entry("aa:00:00:00:00:04", "", "", "1");
    textFlag.insert("authority", QJsonObject{{"wan", "0"}});
    // Here authority itself is a text and not an object, so nothing says that internet access is
    // off and the device counts as free.
    QJsonObject noAuthority = entry("aa:00:00:00:00:05", "", "", "1");
    noAuthority.insert("authority", "0");
    const QJsonObject devices = listOf(QJsonArray{
        entry("aa:00:00:00:00:01", "192.168.31.10", "phone", "1", true, false),
        entry("aa:00:00:00:00:02", "192.168.31.20", "away", "1", false, false),
        entry("aa:00:00:00:00:03", "192.168.31.30", "free", "1", true, true),
        textFlag,
        noAuthority,
    });
    // The second device is offline and still in the set: blocks are read without regard to the
    // online flag, unlike the clients of a snapshot.
    EXPECT_EQ(XiaomiRouter::blockedFromDeviceList(devices),
              (QSet<QString>{"aa:00:00:00:00:01", "aa:00:00:00:00:02", "aa:00:00:00:00:04"}));
}

// --- Conversations with the fake router ---------------------------------------------------------

class XiaomiRouterTest : public DriverTest {
protected:
    // The tablet is offline, so it is absent from the snapshots but can still be blocked. MACs are
    // given in capitals, as the fake sends them, while the tests expect small letters.
    void SetUp() override {
        DriverTest::SetUp();
        router.devices = {
            FakeXiaomiRouter::deviceEntry(phoneMAC.toUpper(), "192.168.31.20", "phone", "2"),
            FakeXiaomiRouter::deviceEntry("AA:BB:CC:00:00:02", "192.168.31.21", "tablet", "1",
                                          false),
        };
        router.traffic = {QJsonObject{{"mac", phoneMAC.toUpper()},
                                      {"downspeed", "2048"},
                                      {"upspeed", "512"},
                                      {"download", "100000"},
                                      {"upload", "20000"}}};
        router.wan = {{"download", "5000000"}, {"upload", "700000"}};
    }

    // Built at the first call and kept, so that signing in, reading and signing out within a test
    // use one session.
    XiaomiRouter& driver() {
        if (!m_driver)
            m_driver = std::make_unique<XiaomiRouter>(router.client(), clock);
        return *m_driver;
    }

    const QString phoneMAC = QStringLiteral("aa:bb:cc:00:00:%1").arg(1, 2, 10, QChar('0'));
    // Has to stand before the router, which is built from it: members are initialised in the order
    // they are declared. The clock starts at the present time and stays a single source for both
    // sides, so the nonce's time matches what the router expects.
    test::ManualClock clock{QDateTime::currentDateTimeUtc()};
    FakeXiaomiRouter router{test::FakeHttpServer::Scheme::http, clock};

private:
    // As the last member it is destroyed first, before the router and the clock it was made from.
    std::unique_ptr<XiaomiRouter> m_driver;
};

TEST_F(XiaomiRouterTest, DetectedOverHTTPSItSignsInReadsBlocksAndSavesOverHTTP) {
    // Two fakes stand for one router, one on HTTPS and one on HTTP. Both are offered to the
    // detection, and the requests each has received show which one the driver talked to.
    FakeXiaomiRouter probed(test::FakeHttpServer::Scheme::https, clock);
    // Key and digest both differ from the defaults, so the sign-in can succeed only if the driver
    // reads the login page and uses what it names.
    router.pageKey = QStringLiteral("A1B2C3D4E5F60718293A4B5C6D7E8F90");
    router.sha256 = true;
    const auto xiaomi = detectedDriver<XiaomiRouter>({&probed, &router}, clock);
    ASSERT_TRUE(xiaomi);
    EXPECT_FALSE(xiaomi->http().secure());
    EXPECT_EQ(xiaomi->brand(), "Xiaomi");

    runTask(xiaomi->signIn("", "secret"));  // an empty user signs in as "admin"
    const RouterSnapshot snapshot = runTask(xiaomi->snapshot());
    EXPECT_EQ(snapshot.takenAt, clock.now());
    // One client, although the list has two devices: the tablet is offline. The speeds and amounts
    // come from the status, joined by MAC.
    EXPECT_EQ(snapshot.clients, (QList<RouterClient>{routerClient(
                                    "aa:bb:cc:00:00:01", "192.168.31.20", "phone", "Wi-Fi 5GHz",
                                    RouterDeviceUsage{2048.0, 512.0, 100000, 20000})}));
    EXPECT_EQ(
        snapshot.links,
        (QList<RouterLink>{{"WAN", "Internet connection (all devices)", false, 5000000, 700000}}));
    // An empty set, not a missing one: the list was read and nobody in it is blocked.
    EXPECT_EQ(snapshot.blocked, QSet<QString>());

    const QString tablet = QStringLiteral("aa:bb:cc:00:00:%1").arg(2, 2, 10, QChar('0'));
    runTask(xiaomi->block(tablet, "Kid's tablet"));
    // The driver is given the MAC in small letters and sends it in capitals. The query carries
    // nothing of the name, so its blank and apostrophe cannot disturb it. wan=0 blocks and wan=1
    // allows.
    EXPECT_EQ(router.requests().last().query, "mac=AA:BB:CC:00:00:02&wan=0");
    // Reads the list again from the router instead of trusting the change, and finds the tablet
    // although it is offline.
    EXPECT_EQ(runTask(xiaomi->blockedMACs()), QSet<QString>{tablet});
    runTask(xiaomi->unblock(tablet));
    EXPECT_EQ(router.requests().last().query, "mac=AA:BB:CC:00:00:02&wan=1");
    EXPECT_EQ(runTask(xiaomi->blockedMACs()), QSet<QString>());

    // One file each for the device list and the status, the same two pages a snapshot is made of.
    EXPECT_EQ(runTask(xiaomi->saveDiagnosticPages()), 2);
    EXPECT_EQ(diagnosticFiles(),
              (QStringList{"misystem__devicelist.json", "misystem__status.json"}));
    runTask(xiaomi->signOut());
    EXPECT_TRUE(router.currentToken().isEmpty());

    // The HTTPS side only answered the probe.
    ASSERT_EQ(probed.requests().size(), 1);
    EXPECT_EQ(probed.requests().first().target, "/");
    expectKeptSecret(router.secretsSeen());
}

TEST_F(XiaomiRouterTest, SignInsThatSucceed) {
    struct Case {
        const char* name;
        std::function<void(FakeXiaomiRouter&)> setUp;
    };
    // Each case changes what the fake expects of the proof, except the one without a login page.
    // There the driver falls back to the built-in key and SHA-1, which the fake still accepts.
    const Case cases[] = {
        {"built-in key and SHA-1", [](FakeXiaomiRouter&) {}},
        {"no login page", [](FakeXiaomiRouter& r) { r.loginPageReply = HttpResponse::notFound(); }},
        {"the page's key", [](FakeXiaomiRouter& r) { r.pageKey = "0a1b2c3d4e5f"; }},
        {"SHA-256", [](FakeXiaomiRouter& r) { r.sha256 = true; }},
    };
    for (const Case& c : cases) {
        FakeXiaomiRouter fake(test::FakeHttpServer::Scheme::http, clock);
        c.setUp(fake);
        XiaomiRouter xiaomi(fake.client(), clock);
        EXPECT_EQ(routerFailure(xiaomi.signIn("admin", "secret")), std::nullopt) << c.name;
        // The token is checked at the router as well, so that a sign-in which reports success
        // without having made a session does not pass.
        EXPECT_FALSE(fake.currentToken().isEmpty()) << c.name;
        runTask(xiaomi.signOut());
    }
}

// The login page names the key and the digest; without one the built-in key and SHA-1 serve. A
// page the router failed to send for now names nothing: signing in without it would be refused
// as a wrong password, so the sign-in is unreachable, sends no login and is tried again later.
TEST_F(XiaomiRouterTest, ALoginPageFailingForNowIsUnreachable) {
    const struct {
        const char* what;
        HttpResponse page;
        QString unreachable;  // the transport's text, not compared when empty
    } cases[] = {
        {"reset", HttpResponse::reset(), QString()},
        {"server error", HttpResponse::text("<html>Bad gateway</html>", 502),
         QStringLiteral("The router answered with server error 502.")},
        {"silence until the time-out", HttpResponse::hang(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeXiaomiRouter fake(test::FakeHttpServer::Scheme::http, clock);
        // The fake wants SHA-256 and a key that only the login page names. A driver that carried
        // on with its defaults would be refused, and the test would see a wrong password instead
        // of an unreachable router.
        fake.sha256 = true;
        fake.pageKey = QStringLiteral("0a1b2c3d4e5f");
        fake.loginPageReply = c.page;
        XiaomiRouter xiaomi(fake.client(), clock);

        const std::optional<RouterError> failure = routerFailure(xiaomi.signIn("admin", "secret"));

        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), RouterError::Kind::unreachable);
        if (!c.unreachable.isEmpty()) {
            EXPECT_EQ(*failure, RouterError::unreachable(c.unreachable));
        }
        EXPECT_TRUE(fake.requestsTo("/cgi-bin/luci/api/xqsystem/login").isEmpty());
        // Once the page comes, the same sign-in goes through.
        fake.loginPageReply.reset();
        // The same driver is used again, so the failed attempt must leave nothing behind that
        // stops the next one, such as remembered defaults in place of the page.
        EXPECT_EQ(routerFailure(xiaomi.signIn("admin", "secret")), std::nullopt);
    }
}

TEST_F(XiaomiRouterTest, SignInFailures) {
    struct Case {
        const char* name;
        std::function<void(FakeXiaomiRouter&)> setUp;
        const char* password;
        RouterError expected;
    };
    // Turns a fixed reply into a setUp that puts it in place of the fake's own login handler. The
    // reply is captured by value at both levels because the inner function runs long after this
    // one has returned.
    const auto loginReply = [](HttpResponse reply) {
        return [reply](FakeXiaomiRouter& r) {
            r.route("POST", "/cgi-bin/luci/api/xqsystem/login",
                    [reply](const HttpRequest&) { return reply; });
        };
    };
    // Success needs both code 0 and a token: either one alone is a refusal. The router's msg
    // becomes the text of the wrong password error when there is one. For a body that is no JSON
    // the status decides, so 403 is a wrong password and 200 an unexpected reply.
    const Case cases[] = {
        {"wrong password", [](FakeXiaomiRouter&) {}, "wrong",
         RouterError::wrongPassword("Invalid user name or password")},
        {"code 0 without a token", loginReply(HttpResponse::json(R"({"code":0,"msg":"no token"})")),
         "secret", RouterError::wrongPassword("no token")},
        {"no code and no message", loginReply(HttpResponse::json(R"({"token":"abc"})")), "secret",
         RouterError::wrongPassword()},
        {"an HTML page", loginReply(HttpResponse::text("<html>login</html>")), "secret",
         RouterError::unexpected("Unexpected reply from the router (200).")},
        {"an HTML 403", loginReply(HttpResponse::text("<html>no</html>", 403)), "secret",
         RouterError::wrongPassword()},
        {"the login is reset", loginReply(HttpResponse::reset()), "secret",
         RouterError::unreachable("")},
    };
    for (const Case& c : cases) {
        FakeXiaomiRouter fake(test::FakeHttpServer::Scheme::http, clock);
        c.setUp(fake);
        XiaomiRouter xiaomi(fake.client(), clock);
        const std::optional<RouterError> failure =
            routerFailure(xiaomi.signIn("admin", c.password));
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->kind(), c.expected.kind()) << c.name;
        // The text of an unreachable error comes from the transport, so for the reset only the
        // kind is compared.
        if (c.expected.kind() != RouterError::Kind::unreachable) {
            EXPECT_EQ(*failure, c.expected) << c.name;
        }
        // A failed sign-in has no session to end.
        const qsizetype sent = fake.requests().size();
        runTask(xiaomi.signOut());
        EXPECT_EQ(fake.requests().size(), sent) << c.name;
        expectKeptSecret(fake.secretsSeen());
    }
}

TEST_F(XiaomiRouterTest, EachSignInSendsAFreshNonceOfTheClocksTime) {
    runTask(driver().signIn("admin", "secret"));
    runTask(driver().signOut());
    runTask(driver().signIn("admin", "secret"));
    EXPECT_EQ(runTask(driver().blockedMACs()), QSet<QString>());
    ASSERT_EQ(router.nonces().size(), 2);
    // The clock does not move in this test, so both nonces carry the same time and the difference
    // has to come from another field.
    EXPECT_NE(router.nonces()[0], router.nonces()[1]);
    EXPECT_EQ(router.nonces()[0].section(u'_', 2, 2),
              QString::number(clock.now().toSecsSinceEpoch()));

    // A router whose clock is two minutes off refuses the nonce.
    test::ManualClock late(clock.now().addSecs(120));
    FakeXiaomiRouter other(test::FakeHttpServer::Scheme::http, late);
    XiaomiRouter xiaomi(other.client(), clock);
    EXPECT_EQ(routerFailure(xiaomi.signIn("admin", "secret")),
              RouterError::wrongPassword("Invalid nonce"));
}

TEST_F(XiaomiRouterTest, FailuresOfASignedInConversation) {
    // Each case holds one expectation per call, for the snapshot, the blocked list and a block, in
    // the order they are made. No value means that the call must succeed.
    struct Case {
        const char* name;
        std::function<void(FakeXiaomiRouter&)> setUp;
        std::optional<RouterError> snapshot;
        std::optional<RouterError> blocked;
        std::optional<RouterError> change;
    };
    // The router's message is added after a colon when the reply has one. The case with an odd
    // item in the list has no message and expects the sentence to end there.
    const RouterError noList = RouterError::unexpected(
        "The Xiaomi router didn't send its device list: Device list is not ready.");
    // The last column shows that a change does not depend on the device list: with the list
    // missing or damaged, blocking still works. In the same way a refused change leaves both
    // readings intact.
    const Case cases[] = {
        {"the session ended", [](FakeXiaomiRouter& r) { r.endSession(); },
         RouterError::sessionExpired(), RouterError::sessionExpired(),
         RouterError::sessionExpired()},
        {"a device list without list", [](FakeXiaomiRouter& r) { r.listMissing = true; }, noList,
         noList, std::nullopt},
        // Read as no devices, it would say that nobody is blocked.
        {"a device list with an item that is no device",
         [](FakeXiaomiRouter& r) { r.listExtras = {QStringLiteral("phone")}; },
         RouterError::unexpected("The Xiaomi router didn't send its device list."),
         RouterError::unexpected("The Xiaomi router didn't send its device list."), std::nullopt},
        {"a refused change with a message",
         [](FakeXiaomiRouter& r) {
             r.changeRefusal = QJsonObject{{"code", 1}, {"msg", "Busy"}};
         },
         std::nullopt, std::nullopt,
         RouterError::unexpected("The Xiaomi router refused the change: Busy.")},
        {"a refused change without code or message",
         [](FakeXiaomiRouter& r) { r.changeRefusal = QJsonObject{}; }, std::nullopt, std::nullopt,
         RouterError::unexpected("The Xiaomi router refused the change.")},
        {"a change answered with code 401 as text",
         [](FakeXiaomiRouter& r) {
             // The code is a text here and still counts as 401, so the session is reported as
             // expired and not the change as refused.
             r.changeRefusal = QJsonObject{{"code", "401"}};
         },
         std::nullopt, std::nullopt, RouterError::sessionExpired()},
    };
    for (const Case& c : cases) {
        FakeXiaomiRouter fake(test::FakeHttpServer::Scheme::http, clock);
        fake.devices = router.devices;
        XiaomiRouter xiaomi(fake.client(), clock);
        runTask(xiaomi.signIn("admin", "secret"));
        // Comes after the sign-in, which has to succeed first: endSession needs a session to end,
        // and the other faults concern the calls that follow.
        c.setUp(fake);
        EXPECT_EQ(routerFailure(xiaomi.snapshot()), c.snapshot) << c.name;
        EXPECT_EQ(routerFailure(xiaomi.blockedMACs()), c.blocked) << c.name;
        EXPECT_EQ(routerFailure(xiaomi.block(phoneMAC, "phone")), c.change) << c.name;
    }
}

TEST_F(XiaomiRouterTest, WithoutTheStatusTheSnapshotStillHasDevicesAndBlocks) {
    // Only the status fails. Devices and blocks have their own page, so the snapshot must come
    // without an error and lack just the usage and the links.
    router.statusFails = true;
    // Offline and without internet access, so it must be missing from the clients and present
    // among the blocked, both read from the same list.
    router.devices.append(FakeXiaomiRouter::deviceEntry("AA:BB:CC:00:00:03", "192.168.31.23",
                                                        "away", "1", false, false));
    runTask(driver().signIn("admin", "secret"));
    const RouterSnapshot snapshot = runTask(driver().snapshot());
    EXPECT_EQ(snapshot.clients, (QList<RouterClient>{routerClient(
                                    "aa:bb:cc:00:00:01", "192.168.31.20", "phone", "Wi-Fi 5GHz")}));
    EXPECT_TRUE(snapshot.links.isEmpty());
    EXPECT_EQ(snapshot.blocked, QSet<QString>{"aa:bb:cc:00:00:03"});

    // The page that did not come is left out.
    EXPECT_EQ(runTask(driver().saveDiagnosticPages()), 1);
    EXPECT_EQ(diagnosticFiles(), QStringList{"misystem__devicelist.json"});
}

TEST_F(XiaomiRouterTest, SigningOutWithoutASessionSendsNothing) {
    // There is no token to end, so the call returns without an error and without contacting the
    // router.
    runTask(driver().signOut());
    EXPECT_TRUE(router.requests().isEmpty());
}

}  // namespace
}  // namespace velmora
