/*
 * Exercises the TP-Link driver from the inside out: the protocol helpers against fixed answers,
 * then the reading of a status object with no network, then whole conversations with a fake
 * router. A conversation asks for the keys, reads the auth data, logs in, makes its calls and
 * signs out, while the fake records the requests, sign texts and clear texts that the tests
 * compare afterwards. What the auth read answers decides between the encrypted and the plain
 * conversation. Tests that loop over cases build a fresh fake and driver per case, so one case
 * cannot leave a session or a request count to the next.
 */
#include "router/drivers/tplinkrouter.h"
#include "router/diagnosticpages.h"
#include "router/drivercrypto.h"
#include "router/drivers/tplinkprotocol.h"
#include "router/routerdetection.h"
#include "router/routererror.h"
#include "router/routerlog.h"
#include "support/drivertest.h"
#include "support/faketplinkrouter.h"
#include "support/manualclock.h"
#include "support/routerfailure.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace velmora {
namespace {

using test::DriverTest;
using test::FakeTPLinkRouter;
using test::HttpRequest;
using test::HttpResponse;
using test::routerClient;
using test::routerFailure;
using test::runTask;

// MD5 in hex of the user name directly followed by the password, here admin and secret. Sign texts
// carry it as h, so comparisons with it hold for a sign-in with exactly these two.
const QString adminSecretHash = QStringLiteral("714ea770696ce2a6a99cd31000a92544");

// The expected error for a call the router turned down. The code lands between the brackets as
// text, so a numeric code such as -40401 is expected as its decimal digits.
RouterError refused(const char* code) {
    return RouterError::unexpected(QStringLiteral("The TP-Link router refused the request (%1).")
                                       .arg(QString::fromUtf8(code)));
}

// Shared by two kinds of failure: data that does not decrypt, and a sequence number too near the
// end of its range to be added to.
const RouterError unreadableReply =
    RouterError::unexpected(QStringLiteral("Unexpected reply from the TP-Link router."));

// --- The protocol's pieces, against answers worked out with openssl ---------------------------

TEST(TPLinkProtocolTest, KnownAnswersOfTheHashTheCipherAndTheSignText) {
    EXPECT_EQ(md5Hex(QStringLiteral("admin") + QStringLiteral("secret")), adminSecretHash);
    // The clear text is 20 bytes, which pad to two AES blocks, 32 bytes, and so to 44 characters
    // of base64. That length is the 44 added to the sequence number 100 in the first sign text
    // below.
    const QByteArray cipher =
        aesCBC(R"({"operation":"read"})", "0123456789abcdef", "fedcba9876543210", true);
    EXPECT_EQ(cipher.toBase64(), "vWEOsdLWw4Ba3h+gyGwjNY0ZPuJJLdw49Jh7xYv3vro=");
    // With false the key and the IV stay out of the text, which is the form used after the login.
    // The last argument arrives as the finished sum of sequence number and data length: 100 + 44
    // gives s=144.
    EXPECT_EQ(tplink::signText(false, {}, {}, adminSecretHash, 100 + 44),
              "h=714ea770696ce2a6a99cd31000a92544&s=144");
    // With true the key and the IV come first, which is how the router learns them at the login.
    // The order k, i, h, s is part of the expected answer.
    EXPECT_EQ(
        tplink::signText(true, "0123456789abcdef", "fedcba9876543210", adminSecretHash, 100 + 408),
        "k=0123456789abcdef&i=fedcba9876543210&h=714ea770696ce2a6a99cd31000a92544&s=508");
}

TEST(TPLinkProtocolTest, SignTextIsCutIntoPiecesOf53) {
    // 110 characters make 53 + 53 + 4: the last piece keeps its short length and is not filled up.
    const QString text = QString(110, u'x');
    EXPECT_EQ(tplink::signPieces(text),
              (QStringList{QString(53, u'x'), QString(53, u'x'), QString(4, u'x')}));
    // The edge of a piece: 53 characters still fit in one, the 54th opens a second, and an empty
    // text makes no piece at all rather than one empty piece.
    EXPECT_EQ(tplink::signPieces(QString(53, u'y')).size(), 1);
    EXPECT_EQ(tplink::signPieces(QString(54, u'y')).size(), 2);
    EXPECT_TRUE(tplink::signPieces({}).isEmpty());
    EXPECT_EQ(tplink::rsaEncryptChunked({}, "zz", "zz"), "");  // no key needed for nothing

    // Each piece is a whole block of the key, leading zeros kept.
    const test::TestRSAKey key = test::generateRSAKey(512);
    const QString sign = tplink::rsaEncryptChunked(text, key.modulus, key.exponent);
    // A 512-bit key gives blocks of 64 bytes, 128 hex digits, so three pieces make 384. If a block
    // lost its leading zeros, the fixed steps of 128 in the loop below would cut the blocks after
    // it in the wrong places.
    ASSERT_EQ(sign.size(), 3 * 128);
    QString opened;
    for (int piece = 0; piece < 3; ++piece)
        opened += QString::fromUtf8(
            *test::rsaDecrypt(key, QByteArray::fromHex(sign.mid(piece * 128, 128).toLatin1())));
    EXPECT_EQ(opened, text);
}

TEST(TPLinkProtocolTest, SequenceNumberIsTheWholeTextAsA64BitInteger) {
    // A number or a text may carry the value, and a text may have a sign. 9223372036854775807 is
    // the largest value that fits, so one more gives nothing instead of wrapping round. Blanks,
    // trailing letters and fractions are refused whole, not read up to the odd character. Giving
    // nothing matters to the sign-in: a sequence number that cannot be read leads it to the plain
    // login.
    const QList<QPair<QJsonValue, std::optional<qint64>>> cases = {
        {QJsonValue(100), 100},
        {QJsonValue("+5"), 5},
        {QJsonValue("-7"), -7},
        {QJsonValue("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {QJsonValue("9223372036854775808"), std::nullopt},
        {QJsonValue(" 12"), std::nullopt},
        {QJsonValue("12 "), std::nullopt},
        {QJsonValue("12a"), std::nullopt},
        {QJsonValue("1.5"), std::nullopt},
        {QJsonValue(""), std::nullopt},
        {QJsonValue(), std::nullopt},
    };
    // The value is wrapped in an array for the failure message because a QJsonDocument holds an
    // object or an array at the top, not a bare value.
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(tplink::sequenceNumber(value), expected)
            << QJsonDocument(QJsonArray{value}).toJson().toStdString();
}

TEST(TPLinkProtocolTest, RepliesThatDoNotOpenGiveNothing) {
    const QByteArray key = "0123456789abcdef";
    const QByteArray iv = "fedcba9876543210";
    // Builds a reply body the way the router sends it: the clear text encrypted, in base64, as the
    // text of data. It uses the same key and IV that decryptReply gets, so a sealed body that
    // fails does so because of its content.
    const auto sealed = [&](const QByteArray& clear) {
        return R"({"data":")" + aesCBC(clear, key, iv, true).toBase64() + R"("})";
    };
    EXPECT_EQ(tplink::decryptReply(sealed(R"({"success":true})"), key, iv),
              QJsonObject({{"success", true}}));
    // The bodies fail at successive steps. The first two are not strict base64, one for its
    // asterisk and one for a line break inside. The third decodes to 4 bytes, which is no whole
    // AES block of 16. Next come data that is a number, a body that is no object and a body that
    // is no JSON. The last two decrypt properly, but hold an array and plain words where an object
    // is needed.
    for (const QByteArray& body :
         {QByteArray(R"({"data":"not*base64"})"), QByteArray(R"({"data":"dGV4\ndA=="})"),
          QByteArray(R"({"data":"dGV4dA=="})"), QByteArray(R"({"data":7})"), QByteArray("[]"),
          QByteArray("<html>"), sealed("[1]"), sealed("not json")})
        EXPECT_EQ(tplink::decryptReply(body, key, iv), std::nullopt) << body.toStdString();
}

TEST(TPLinkProtocolTest, PublicKeysNeedTwoTexts) {
    const auto reply = [](const QJsonValue& key) {
        return QJsonObject{{"data", QJsonObject{{"password", key}}}};
    };
    // Modulus and exponent are taken by position, first and second; the third element is ignored,
    // not treated as an error.
    const auto key = tplink::publicKeyIn(reply(QJsonArray{"C0FFEE", "010001", "x"}), "password");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->modulus, "C0FFEE");
    EXPECT_EQ(key->exponent, "010001");
    // Too few elements, an element that is no usable text, and a bare text in place of the array
    // are each refused, so no half-filled key reaches the encryption.
    for (const QJsonValue& bad : {QJsonValue(QJsonArray{"C0FFEE"}), QJsonValue(QJsonArray{"", "1"}),
                                  QJsonValue(QJsonArray{QJsonObject{}, "1"}), QJsonValue("C0FFEE")})
        EXPECT_FALSE(tplink::publicKeyIn(reply(bad), "password"));
    // The array must lie inside data. Here the same name stands at the top level and is not found.
    EXPECT_FALSE(tplink::publicKeyIn(QJsonObject{{"password", QJsonArray{"a", "b"}}}, "password"));
}

// --- The status object -------------------------------------------------------------------------

TEST(TPLinkStatusTest, ClientsOfTheThreeListsWithTheirConnectionNames) {
    const auto entry = FakeTPLinkRouter::clientEntry;
    // This entry gathers the odd forms: a MAC in capitals with dashes, an address that is a JSON
    // number and no connection type. The number is written out in digits and not turned into a
    // dotted address, so 3232235777 is expected as it stands. With no type, a device of the
    // wireless list is plain Wi-Fi without a band.
    QJsonObject numericAddress = entry("AA-00-00-00-00-07", "", "unknown", "");
    numericAddress.insert("ipaddr", 3232235777.0);
    numericAddress.remove("wire_type");
    // Two entries must vanish: the one whose MAC has three groups instead of six, and the second
    // one for the MAC ending in 01. The latter differs from the first only in its capitals, so
    // duplicates are found after the MAC is brought to one form, and the first entry, desk, wins.
    const QJsonObject status{
        {"access_devices_wired",
         QJsonArray{entry("aa:00:00:00:00:01", "192.168.0.11", "desk", "wired"),
                    entry("aa:00:00", "192.168.0.99", "three groups", "wired")}},
        {"access_devices_wireless_host",
         QJsonArray{entry("AA:00:00:00:00:01", "192.168.0.12", "again", "2.4G"),
                    entry("aa:00:00:00:00:02", "192.168.0.13", "---", "2.4GHz-ax"),
                    entry("aa:00:00:00:00:03", "192.168.0.14", "UNKNOWN", "5G"),
                    entry("aa:00:00:00:00:04", "192.168.0.15", "tv", "iot_6"),
                    entry("aa:00:00:00:00:05", "192.168.0.16", "nas", "WIRED"),
                    entry("aa:00:00:00:00:06", "192.168.0.17", "pad", "mlo"), numericAddress}},
        {"access_devices_wireless_guest",
         QJsonArray{entry("aa:00:00:00:00:08", "192.168.0.18", "guest", "wired")}},
    };

    // The names --- and UNKNOWN count as no name, while unknown in small letters is kept. The band
    // is found inside longer types: 2.4GHz-ax gives 2.4GHz and iot_6 gives 6GHz; mlo names no band
    // and gives plain Wi-Fi. WIRED inside the wireless list still means LAN, but in the guest list
    // the type is not looked at. The order follows the lists, and the comparison depends on it.
    EXPECT_EQ(TPLinkRouter::parseStatusClients(status),
              (QList<RouterClient>{
                  routerClient("aa:00:00:00:00:01", "192.168.0.11", "desk", "LAN"),
                  routerClient("aa:00:00:00:00:02", "192.168.0.13", std::nullopt, "Wi-Fi 2.4GHz"),
                  routerClient("aa:00:00:00:00:03", "192.168.0.14", std::nullopt, "Wi-Fi 5GHz"),
                  routerClient("aa:00:00:00:00:04", "192.168.0.15", "tv", "Wi-Fi 6GHz"),
                  routerClient("aa:00:00:00:00:05", "192.168.0.16", "nas", "LAN"),
                  routerClient("aa:00:00:00:00:06", "192.168.0.17", "pad", "Wi-Fi"),
                  routerClient("aa:00:00:00:00:07", "3232235777", "unknown", "Wi-Fi"),
                  routerClient("aa:00:00:00:00:08", "192.168.0.18", "guest", "Guest Wi-Fi"),
              }));
}

TEST(TPLinkStatusTest, AListHoldingAnythingButObjectsCountsAsEmpty) {
    // The first list holds one good entry beside the number 1, and that entry is lost too: one odd
    // item voids its whole list. A list that is not an array reads as empty as well.
    const QJsonObject status{
        {"access_devices_wired",
         QJsonArray{FakeTPLinkRouter::clientEntry("aa:00:00:00:00:01", "", "", "wired"), 1}},
        {"access_devices_wireless_host", "not a list"},
    };
    EXPECT_TRUE(TPLinkRouter::parseStatusClients(status).isEmpty());
    EXPECT_TRUE(TPLinkRouter::parseStatusClients({}).isEmpty());
}

// --- Conversations with the fake router ---------------------------------------------------------

class TPLinkRouterTest : public DriverTest {
protected:
    // One device writes its MAC with colons and the other with dashes, so a test that compares
    // whole clients also checks that both come out in one form.
    void SetUp() override {
        DriverTest::SetUp();
        router.status = QJsonObject{
            {"access_devices_wired", QJsonArray{FakeTPLinkRouter::clientEntry(
                                         QString("AA:BB:CC:00:00:%1").arg(1, 2, 10, QChar('0')),
                                         "192.168.0.10", "desk", "wired")}},
            {"access_devices_wireless_host",
             QJsonArray{FakeTPLinkRouter::clientEntry("aa-bb-cc-00-00-02", "192.168.0.11", "phone",
                                                      "5G")}}};
    }

    // Creates the driver at the first call and then hands out the same one, so the steps of a test
    // share a session. A test that sets up the router differently has to do so before the call
    // that relies on it.
    TPLinkRouter& driver() {
        if (!m_driver)
            m_driver = std::make_unique<TPLinkRouter>(router.client(), clock);
        return *m_driver;
    }

    test::ManualClock clock;
    FakeTPLinkRouter router;

private:
    // Declared after the clock and the router, so it is destroyed before the two objects it was
    // made from.
    std::unique_ptr<TPLinkRouter> m_driver;
};

TEST_F(TPLinkRouterTest, EncryptedLoginSignsTheAESKeyAndTheLengthOfItsData) {
    runTask(driver().signIn("admin", "secret"));

    EXPECT_TRUE(driver().isEncrypted());
    const QList<HttpRequest> logins = router.requestsTo("/cgi-bin/luci/;stok=/login");
    ASSERT_EQ(logins.size(), 3);  // keys, auth, login
    const HttpRequest& login = logins.last();
    EXPECT_EQ(login.query, "form=login");
    // The clear text (25 + 256 + 13 bytes) pads to 304 bytes, 408 in base64; s = 100 + 408.
    EXPECT_EQ(login.formField("data")->size(), 408);
    // The sign text is 78 characters: 18 for k, 19 for i, 35 for h and 6 for s, separators
    // included. That is a piece of 53 and one of 25, each 128 hex digits once encrypted.
    EXPECT_EQ(login.formField("sign")->size(), 256);  // two pieces under a 512-bit key
    ASSERT_EQ(router.signTexts().size(), 1);
    // The key and the IV are new for each sign-in, so the pattern fixes their form, 16 small hex
    // digits, and not their value. The hash and s=508 are compared exactly.
    EXPECT_TRUE(
        QRegularExpression("^k=[0-9a-f]{16}&i=[0-9a-f]{16}&h=" + adminSecretHash + "&s=508$")
            .match(router.signTexts().first())
            .hasMatch())
        << router.signTexts().first().toStdString();
    // The base64 of the data travels percent-encoded.
    EXPECT_FALSE(login.body.contains('+'));
    EXPECT_FALSE(login.body.contains('/'));
}

TEST_F(TPLinkRouterTest, DetectedOverHTTPSTheEncryptedConversationReadsAndSavesTheStatus) {
    FakeTPLinkRouter secureRouter(test::FakeHttpServer::Scheme::https);
    secureRouter.status = router.status;
    const auto tplink = detectedDriver<TPLinkRouter>({&secureRouter}, clock);
    ASSERT_TRUE(tplink);
    EXPECT_TRUE(tplink->http().secure());
    EXPECT_EQ(tplink->brand(), "TP-Link");

    runTask(tplink->signIn("", "secret"));  // an empty user signs in as "admin"
    const RouterSnapshot snapshot = runTask(tplink->snapshot());
    EXPECT_EQ(snapshot.takenAt, clock.now());
    EXPECT_EQ(snapshot.clients,
              (QList<RouterClient>{
                  routerClient("aa:bb:cc:00:00:01", "192.168.0.10", "desk", "LAN"),
                  routerClient("aa:bb:cc:00:00:02", "192.168.0.11", "phone", "Wi-Fi 5GHz")}));
    EXPECT_TRUE(snapshot.links.isEmpty());
    // No value at all, as opposed to an empty set: the driver cannot tell who is blocked, which
    // differs from knowing that nobody is.
    EXPECT_EQ(snapshot.blocked, std::nullopt);

    // The family is read only, and asking for more sends nothing.
    const qsizetype sent = secureRouter.requests().size();
    const QString mac = QStringLiteral("aa:bb:cc:00:00:%1").arg(2, 2, 10, QChar('0'));
    EXPECT_EQ(routerFailure(tplink->blockedMACs()), RouterError::unsupported());
    EXPECT_EQ(routerFailure(tplink->block(mac, "phone")), RouterError::unsupported());
    EXPECT_EQ(routerFailure(tplink->unblock(mac)), RouterError::unsupported());
    EXPECT_EQ(secureRouter.requests().size(), sent);

    EXPECT_EQ(runTask(tplink->saveDiagnosticPages()), 1);
    QFile saved(diagnosticsFolderPath() + "/status_all.json");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray json = saved.readAll();
    // Compared as parsed objects first, so spacing plays no part; the two checks below then fix
    // the layout of the text, with sorted keys and four spaces of indent.
    EXPECT_EQ(QJsonDocument::fromJson(json).object(), secureRouter.status);
    EXPECT_LT(json.indexOf("access_devices_wired"), json.indexOf("access_devices_wireless_host"));
    EXPECT_TRUE(json.contains("\n    \"access_devices_wired\""));

    runTask(tplink->signOut());
    EXPECT_TRUE(secureRouter.liveTokens().isEmpty());
    EXPECT_TRUE(tplink->http().cookies().isEmpty());
    // Each call after the login was signed with the hash and the data length alone.
    EXPECT_EQ(secureRouter.clearTexts().mid(1),
              (QStringList{R"({"operation": "read"})", R"({"operation": "read"})",
                           R"({"operation": "write"})"}));
    EXPECT_EQ(secureRouter.signTexts().mid(1).size(), 3);
    for (const QString& sign : secureRouter.signTexts().mid(1))
        EXPECT_TRUE(sign.startsWith("h=" + adminSecretHash + "&s=")) << sign.toStdString();
    expectKeptSecret(secureRouter.secretsSeen());
}

TEST_F(TPLinkRouterTest, DetectedOverHTTPWithoutAuthReadThePlainConversationReads) {
    // This one setting moves the whole conversation to plain mode: the keys are still read, the
    // auth read finds nothing, and the login goes out without a sign.
    router.authRead = FakeTPLinkRouter::AuthRead::notFound;
    const auto tplink = detectedDriver<TPLinkRouter>({&router}, clock);
    ASSERT_TRUE(tplink);
    EXPECT_FALSE(tplink->http().secure());

    runTask(tplink->signIn("someone", "secret"));  // the user name plays no part in plain mode
    EXPECT_FALSE(tplink->isEncrypted());
    EXPECT_EQ(runTask(tplink->snapshot()).clients.size(), 2);
    EXPECT_EQ(runTask(tplink->saveDiagnosticPages()), 1);
    runTask(tplink->signOut());

    QStringList bodies;
    // The first request belongs to the detection and is skipped. Each body is cut at its first
    // ampersand, which leaves the operation and drops the fields after it. The six are then the
    // keys, the auth read, the login, the snapshot, the saved page and the sign-out.
    for (const HttpRequest& request : router.requests().mid(1))
        bodies << QString::fromUtf8(request.body).section(u'&', 0, 0);
    EXPECT_EQ(bodies, (QStringList{"operation=read", "operation=read", "operation=login",
                                   "operation=read", "operation=read", "operation=write"}));
    EXPECT_TRUE(router.signTexts().isEmpty());
    EXPECT_TRUE(router.liveTokens().isEmpty());
    expectKeptSecret(router.secretsSeen());
}

// Only a router without a usable auth read gets the plain login; one that failed to answer it
// for now would refuse that login as a wrong password, so its failure is unreachable, no login
// is sent and the next poll tries again.
TEST_F(TPLinkRouterTest, AnAuthReadMissingGivesThePlainLoginAndOneFailingForNowIsUnreachable) {
    using AuthRead = FakeTPLinkRouter::AuthRead;
    // The expected value has three states: nothing means that the sign-in succeeds in plain mode,
    // an empty text means unreachable with whatever wording, and a filled text means unreachable
    // with exactly that wording.
    const struct {
        const char* what;
        AuthRead authRead;
        std::optional<QString> unreachable;  // the transport's text is not compared when empty
    } cases[] = {
        {"no auth read", AuthRead::notFound, std::nullopt},
        {"a sequence number that is no number", AuthRead::letterInSeq, std::nullopt},
        {"reset", AuthRead::reset, QString()},
        {"server error", AuthRead::serverError,
         QStringLiteral("The router answered with server error 503.")},
        {"silence until the time-out", AuthRead::silence, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTPLinkRouter fake;
        fake.authRead = c.authRead;
        TPLinkRouter tplink(fake.client(), clock);

        const std::optional<RouterError> failure =
            routerFailure(tplink.signIn("admin", "secret"));

        // Counts login requests rather than relying on the error alone, since a login that was
        // sent and refused could also end in a failure.
        const qsizetype logins =
            std::count_if(fake.requests().begin(), fake.requests().end(),
                          [](const HttpRequest& r) { return r.query.startsWith("form=login"); });
        if (!c.unreachable) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_FALSE(tplink.isEncrypted());
            EXPECT_EQ(logins, 1);
            // No status was given to this fake, so zero clients is the right answer. The point is
            // that the call succeeds, which shows that the plain login left a working session.
            EXPECT_EQ(runTask(tplink.snapshot()).clients.size(), 0);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), RouterError::Kind::unreachable);
        if (!c.unreachable->isEmpty()) {
            EXPECT_EQ(*failure, RouterError::unreachable(*c.unreachable));
        }
        EXPECT_EQ(logins, 0);
    }
}

// The status code decides when the body is no JSON: an HTML 403 to the keys is a wrong password,
// an HTML 500 an unexpected reply. A JSON body is judged by its content, so the same 403 with an
// object that lacks the keys is reported as an unknown kind of sign-in.
TEST_F(TPLinkRouterTest, SignInFailures) {
    struct Case {
        const char* name;
        std::function<void(FakeTPLinkRouter&)> setUp;
        const char* password;
        RouterError expected;
    };
    const RouterError unknownKind = RouterError::unexpected(
        QStringLiteral("This TP-Link router's sign-in isn't the kind Velmora knows yet."));
    // Each setUp changes its fake before the sign-in starts. The last case puts the sequence
    // number 10 below the top of the 64-bit range, while the login data adds 408 characters, so
    // the sum for s does not fit and the sign-in must fail instead of sending a wrapped number.
    const Case cases[] = {
        {"wrong password, encrypted", [](FakeTPLinkRouter&) {}, "wrong",
         RouterError::wrongPassword()},
        {"wrong password, plain",
         [](FakeTPLinkRouter& r) { r.authRead = FakeTPLinkRouter::AuthRead::notFound; }, "wrong",
         RouterError::wrongPassword()},
        {"too many attempts",
         [](FakeTPLinkRouter& r) { r.loginErrorCode = "Exceeded max attempts"; }, "secret",
         RouterError::lockedOut()},
        {"account locked, plain",
         [](FakeTPLinkRouter& r) {
             r.authRead = FakeTPLinkRouter::AuthRead::notFound;
             // The lock is recognised in the wording of the error code, here in capitals and
             // elsewhere as too many attempts, and it works the same without encryption.
             r.loginErrorCode = "user LOCKED";
         },
         "secret", RouterError::lockedOut()},
        {"keys refused with an HTML 403",
         [](FakeTPLinkRouter& r) { r.keysReply = HttpResponse::text("<html>no</html>", 403); },
         "secret", RouterError::wrongPassword()},
        {"keys answered with an HTML 500",
         [](FakeTPLinkRouter& r) { r.keysReply = HttpResponse::text("<html>oops</html>", 500); },
         "secret", RouterError::unexpected("Unexpected reply from the router (500).")},
        {"keys without data, whatever the status",
         [](FakeTPLinkRouter& r) { r.keysReply = HttpResponse::json(R"({"success":true})", 403); },
         "secret", unknownKind},
        {"keys with one element",
         [](FakeTPLinkRouter& r) {
             r.keysReply = HttpResponse::json(R"({"data":{"password":["C0FFEE"]}})");
         },
         "secret", unknownKind},
        {"a password key that cannot be read",
         [](FakeTPLinkRouter& r) {
             // Two texts are present, so the key passes as complete and fails only later, when Z
             // turns out to be no hex digit. That gives a different error from a key with an
             // element missing.
             r.keysReply = HttpResponse::json(R"({"data":{"password":["C0FFEEZZ","010001"]}})");
         },
         "secret",
         RouterError::unexpected("The router sent an encryption key that couldn't be read.")},
        {"a login reply that does not decrypt", [](FakeTPLinkRouter& r) { r.badReplyData = true; },
         "secret", unreadableReply},
        {"a sequence number at the end of the range",
         [](FakeTPLinkRouter& r) { r.seq = std::numeric_limits<qint64>::max() - 10; }, "secret",
         unreadableReply},
    };
    for (const Case& c : cases) {
        FakeTPLinkRouter fake;
        c.setUp(fake);
        TPLinkRouter tplink(fake.client(), clock);
        EXPECT_EQ(routerFailure(tplink.signIn("admin", c.password)), c.expected) << c.name;
        // A failed sign-in has no session to end.
        const qsizetype sent = fake.requests().size();
        runTask(tplink.signOut());
        EXPECT_EQ(fake.requests().size(), sent) << c.name;
    }
}

TEST_F(TPLinkRouterTest, CallFailuresAfterSignIn) {
    struct Case {
        const char* name;
        bool encrypted;
        std::function<void(FakeTPLinkRouter&)> setUp;
        RouterError expected;
    };
    // The same 401 means two things: an encrypted session has expired, while in plain mode it is a
    // wrong password. The refusal timeout is matched with its case, so session timeout ends the
    // session and Timeout is an ordinary refusal that shows its code. A refusal without a code
    // gets a fixed text in the code's place.
    const Case cases[] = {
        {"401 to an encrypted call", true, [](FakeTPLinkRouter& r) { r.callStatus = 401; },
         RouterError::sessionExpired()},
        {"403 to an encrypted call", true, [](FakeTPLinkRouter& r) { r.callStatus = 403; },
         RouterError::sessionExpired()},
        {"401 to a plain call", false, [](FakeTPLinkRouter& r) { r.callStatus = 401; },
         RouterError::wrongPassword()},
        {"502 to a plain call", false, [](FakeTPLinkRouter& r) { r.callStatus = 502; },
         RouterError::unexpected("Unexpected reply from the router (502).")},
        {"a timeout refusal", true, [](FakeTPLinkRouter& r) { r.callRefusal = "session timeout"; },
         RouterError::sessionExpired()},
        {"a Timeout refusal is another refusal", false,
         [](FakeTPLinkRouter& r) { r.callRefusal = "Timeout"; }, refused("Timeout")},
        {"a refusal with a number", true, [](FakeTPLinkRouter& r) { r.callRefusal = -40401; },
         refused("-40401")},
        {"a refusal without a code", true,
         [](FakeTPLinkRouter& r) { r.callRefusal = QJsonValue(QJsonValue::Undefined); },
         refused("no reason given")},
        {"a reply that does not decrypt", true, [](FakeTPLinkRouter& r) { r.badReplyData = true; },
         unreadableReply},
    };
    for (const Case& c : cases) {
        FakeTPLinkRouter fake;
        if (!c.encrypted)
            fake.authRead = FakeTPLinkRouter::AuthRead::notFound;
        TPLinkRouter tplink(fake.client(), clock);
        runTask(tplink.signIn("admin", "secret"));
        // The fault is set after the sign-in, so that the login goes through and the failure
        // belongs to the calls that follow. Set earlier, badReplyData would already make the
        // sign-in fail.
        c.setUp(fake);
        EXPECT_EQ(routerFailure(tplink.snapshot()), c.expected) << c.name;
        // Saving does not pass the failure on: it reports zero pages, and the folder must stay
        // empty so that no refused reply ends up in a file.
        EXPECT_EQ(runTask(tplink.saveDiagnosticPages()), 0) << c.name;
        EXPECT_TRUE(QDir(diagnosticsFolderPath()).isEmpty()) << c.name;
        runTask(tplink.signOut());
    }
}

TEST_F(TPLinkRouterTest, SignsInAgainAfterSigningOut) {
    runTask(driver().signIn("admin", "secret"));
    runTask(driver().signOut());
    EXPECT_TRUE(router.liveTokens().isEmpty());
    runTask(driver().signIn("admin", "secret"));
    EXPECT_EQ(runTask(driver().snapshot()).clients.size(), 2);
    EXPECT_EQ(router.liveTokens().size(), 1);
    // A second sign-in chose a new AES key.
    ASSERT_EQ(router.signTexts().size(), 4);
    // The texts are login, sign-out, login, snapshot, so 0 and 2 are the two logins. Their first
    // 36 characters cover the whole key and all but the last digit of the IV. The hash further on
    // is the same for both and would prove nothing.
    EXPECT_NE(router.signTexts()[0].left(36), router.signTexts()[2].left(36));
}

TEST_F(TPLinkRouterTest, ATokenWithPathCharactersGoesPercentEncodedAndStaysOutOfTheLog) {
    // The slash, the hash sign, the space and the percent sign each have a meaning of their own in
    // a URL. Unencoded, the hash sign alone would cut off the rest of the path.
    router.nextToken = QStringLiteral("ab/tailpart#fragment mid%zz");
    runTask(driver().signIn("admin", "secret"));
    EXPECT_EQ(runTask(driver().snapshot()).clients.size(), 2);
    runTask(driver().signOut());
    // Requests 0 to 2 are the keys, the auth read and the login, so 3 is the snapshot, the first
    // to carry the token. The percent sign itself becomes %25, which keeps %zz from being taken
    // for a broken escape.
    EXPECT_EQ(router.requests()[3].path.toStdString(),
              "/cgi-bin/luci/;stok=ab%2Ftailpart%23fragment%20mid%25zz/admin/status");
    for (const char* part : {"tailpart", "fragment", "mid", "Bad path"})
        EXPECT_FALSE(routerLogText().contains(part)) << part;
}

TEST_F(TPLinkRouterTest, APathNamingItsOperationIsSentUnchanged) {
    // Plain mode keeps the body readable, so the operation can be checked in both the query and
    // the body.
    router.authRead = FakeTPLinkRouter::AuthRead::notFound;
    runTask(driver().signIn("admin", "secret"));
    // The path already names the operation. The query must not get it a second time, and the body
    // carries it all the same.
    runTask(driver().call("admin/status?form=all&operation=read", "read"));
    EXPECT_EQ(router.requests().last().query, "form=all&operation=read");
    EXPECT_EQ(router.requests().last().body, "operation=read");
}

}  // namespace
}  // namespace velmora
