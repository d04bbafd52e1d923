/*
 * Checks how the ZTE driver opens, uses and closes a session, and how the feed helpers turn
 * gateway text into data. Tests on the shared fixture compare the order of requests with what the
 * fake gateway saw. The table of sign-in replies uses a plain server instead, so that each
 * endpoint can answer with text the fake would not send. Sign-in runs through start page, login
 * entry, login token and login post, and a bad answer at one step keeps the later ones from being
 * sent. The last tests call the parsing, entity and masking functions without a server.
 */
#include "router/drivercrypto.h"
#include "router/drivers/ztefeeds.h"
#include "router/drivers/ztetest.h"
#include "support/fakehttpserver.h"

#include <QUrlQuery>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

TEST_F(ZTEGatewayTest, SignInSignOutSpeakTheGatewaysProtocolAndLeaveNoSecretInTheLog) {
    // A cookie from an earlier session, planted to show that signIn() starts with an empty jar.
    driver.http().setCookie(QStringLiteral("SID"), QStringLiteral("left-from-before"));

    runTask(driver.signIn(gateway.user, gateway.password));

    EXPECT_TRUE(driver.isLoggedIn());
    EXPECT_TRUE(gateway.signedIn());
    // The order matters: the entry reply supplies the session token and the token reply the value
    // hashed with the password, and the post needs both.
    EXPECT_EQ(targets(), (QStringList{"GET /", "GET /?_type=loginData&_tag=login_entry",
                                      "GET /?_type=loginData&_tag=login_token",
                                      "POST /?_type=loginData&_tag=login_entry"}));
    // The jar was emptied before the start page: the old cookie never went out.
    for (const HttpRequest& request : gateway.server().requests())
        EXPECT_NE(request.cookie("SID"), "left-from-before");

    runTask(driver.signOut());
    // The second call finds no session and sends nothing, which is why the gateway counts one
    // sign-out below.
    runTask(driver.signOut());

    EXPECT_FALSE(driver.isLoggedIn());
    EXPECT_FALSE(gateway.signedIn());
    EXPECT_EQ(gateway.signOuts(), 1);
    const QString log = routerLogText();
    // Shows that the token request was logged, so the missing token values were left out and not
    // merely never reached.
    EXPECT_TRUE(log.contains(QStringLiteral("login_token")));
    EXPECT_FALSE(log.contains(gateway.password));
    for (const QString& token : gateway.issuedTokens())
        EXPECT_FALSE(log.contains(token)) << token.toStdString();
}

TEST_F(ZTEGatewayTest, AFailedSignInSendsNoLogout) {
    // Before any sign-in there is no session to end, so no request may go out.
    runTask(driver.signOut());
    EXPECT_TRUE(gateway.server().requests().isEmpty());

    EXPECT_EQ(routerFailure(driver.signIn(gateway.user, QStringLiteral("wrong"))),
              RouterError::wrongPassword(QStringLiteral("The user name or password is wrong.")));
    // Drops the requests of the failed sign-in, so that anything seen below would come from
    // signOut().
    gateway.server().clearRequests();
    runTask(driver.signOut());
    EXPECT_TRUE(gateway.server().requests().isEmpty());
}

TEST_F(ZTEGatewayTest, TransportFailuresPassUnchanged) {
    FakeHttpServer resetting;
    // With no route set, each request lands here and has its connection reset.
    resetting.setFallback([](const HttpRequest&) { return HttpResponse::reset(); });
    // A separate driver on its own server; the fixture's gateway only lends its user name and
    // password.
    ZTERouter cutOff(resetting.client(), clock);

    const std::optional<RouterError> failure =
        routerFailure(cutOff.signIn(gateway.user, gateway.password));

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), RouterError::Kind::unreachable);
    // The sign-in ended at its start page (which the transport may have tried twice).
    for (const HttpRequest& request : resetting.requests())
        EXPECT_EQ(request.target, "/");
    // loadData() is called without a session here, and the transport's error still comes through
    // with its kind unchanged.
    EXPECT_EQ(routerFailure(cutOff.loadData(std::nullopt, QStringLiteral("x.lua")))->kind(),
              RouterError::Kind::unreachable);
}

TEST_F(ZTEGatewayTest, LoadDataAsksForTheViewFirstAndStampsTheFeedWithTheClock) {
    signIn();
    const std::optional<QString> view = QStringLiteral("localNetStatus");
    const QString feed = QStringLiteral("eth_lanstatus_lua.lua");

    const QString body = runTask(driver.loadData(view, feed));
    clock.advance(1500ms);
    // Without a view the feed is requested directly, so three requests go out for two loads.
    runTask(driver.loadData(std::nullopt, feed));

    EXPECT_EQ(body, gateway.feeds.value(feed));
    EXPECT_EQ(targets(), (QStringList{"GET /?_type=menuView&_tag=localNetStatus&Menu3Location=0",
                                      "GET /?_type=menuData&_tag=eth_lanstatus_lua.lua",
                                      "GET /?_type=menuData&_tag=eth_lanstatus_lua.lua"}));
    // targets() cuts the time parameter off, so it is read from the raw query here. Index 0 is the
    // view request, and 1 and 2 are the two feeds.
    const auto time = [&](int i) {
        return QUrlQuery(QString::fromUtf8(gateway.server().requests()[i].query))
            .queryItemValue(QStringLiteral("_"));
    };
    // The first feed went out before the clock moved by 1500 ms, so its stamp is the present time
    // less 1500.
    EXPECT_EQ(time(1), QString::number(clock.now().addMSecs(-1500).toMSecsSinceEpoch()));
    EXPECT_EQ(time(2).toLongLong() - time(1).toLongLong(), 1500);
}

// Sign-in replies, scripted one endpoint at a time on a plain server.
struct SignInCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    QByteArray entry;
    QByteArray token;
    QByteArray login;
    // The error signIn() has to end with; empty means that the sign-in succeeds.
    std::optional<RouterError> failure;
    // Whether the login post is reached. It is false where the entry or token reply already ends
    // the sign-in.
    bool posted;
};

class ZTESignInRepliesTest : public TempHomeTest,
                             public ::testing::WithParamInterface<SignInCase> {};

TEST_P(ZTESignInRepliesTest, AreJudgedInTheirOrder) {
    const SignInCase& c = GetParam();
    FakeHttpServer server;
    // The path is the same for each step, so the reply is chosen by the _tag parameter, and for
    // login_entry also by the method.
    server.route("*", "/", [&](const HttpRequest& request) {
        const QString tag =
            QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("_tag"));
        if (tag == QLatin1String("login_token"))
            return HttpResponse::text(c.token);
        // GET fetches the entry data and POST logs in. The login reply carries status 500 in each
        // case, even the accepted ones, so the driver has to judge it by its body.
        if (tag == QLatin1String("login_entry"))
            return request.method == "GET" ? HttpResponse::text(c.entry)
                                           : HttpResponse::text(c.login, 500);
        return HttpResponse::text("<html>start</html>");
    });
    ManualClock clock;
    ZTERouter driver(server.client(), clock);
    const QString user = QStringLiteral("ad%1").arg(QStringLiteral("min"));
    // The blank, the ampersand and the non-ASCII letter would show up in the hash if the password
    // were escaped or re-encoded before hashing.
    const QString password = QStringLiteral("pa ss&%1").arg(QStringLiteral("wörd"));

    EXPECT_EQ(routerFailure(driver.signIn(user, password)), c.failure);

    EXPECT_EQ(driver.isLoggedIn(), !c.failure);
    // Collected from the server's own record, so a post that the driver sent before failing is
    // counted as well.
    const QList<HttpRequest> posts = [&] {
        QList<HttpRequest> list;
        for (const HttpRequest& request : server.requests())
            if (request.method == "POST")
                list.append(request);
        return list;
    }();
    ASSERT_EQ(posts.size(), c.posted ? 1 : 0);
    if (c.posted) {
        // The hash covers the password followed directly by the token. It is tok3n here because
        // the tags and surrounding blanks were stripped first, and s1 comes from the entry reply.
        EXPECT_EQ(posts[0].formFields(),
                  (QList<QPair<QString, QString>>{{"Password", sha256Hex(password + "tok3n")},
                                                  {"Username", user},
                                                  {"_sessionTOKEN", "s1"},
                                                  {"action", "login"}}));
    }
}

// A locking time of 0 means no lockout, so sign-in goes on to fetch the token.
const QByteArray entry = R"({"sess_token":"s1","lockingTime":0})";
// The blanks and the line break around the value are deliberate: left in place, they would change
// the hash.
const QByteArray token = "<ajax_response_xml_root>  tok3n \n</ajax_response_xml_root>";

// The rows fix the order in which a login reply is judged: login_need_refresh first, then
// lockingTime, then loginErrMsg. A reply with the flag true, 60 s and a message is accepted;
// without the flag the same 60 s gives lockedOut(60), not a wrong password. An empty message or an
// empty object still counts as a wrong password, but a body that is not JSON is unexpected. In the
// entry reply, 30 locks out before anything is posted, while 0.5 is not a whole number and is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, ZTESignInRepliesTest,
    ::testing::Values(
        SignInCase{"Accepted", entry, token, R"({"login_need_refresh":true})", std::nullopt, true},
        SignInCase{"AcceptedWhateverElseItHolds", entry, token,
                   R"({"login_need_refresh":true,"lockingTime":60,"loginErrMsg":"no"})",
                   std::nullopt, true},
        SignInCase{"AcceptedAsTheNumberOne", entry, token, R"({"login_need_refresh":1})",
                   std::nullopt, true},
        SignInCase{"EntryIsAnHTMLPage", "<html><form>login</form></html>", token, "{}",
                   RouterError::unexpected("Unexpected reply from the router."), false},
        SignInCase{"EntryIsAJSONArray", "[1]", token, "{}",
                   RouterError::unexpected("Unexpected reply from the router."), false},
        SignInCase{"EntryLocksOut", R"({"sess_token":"s1","lockingTime":30})", token, "{}",
                   RouterError::lockedOut(30), false},
        SignInCase{"EntryLockingTimeNotWhole", R"({"sess_token":"s1","lockingTime":0.5})", token,
                   R"({"login_need_refresh":true})", std::nullopt, true},
        SignInCase{"TokenOfTagsAndBlanksOnly", entry, "<a> </a>\n<b/>", "{}",
                   RouterError::unexpected("The router didn't return a login token."), false},
        SignInCase{"LockBeforeMessage", entry, token,
                   R"({"lockingTime":60,"loginErrMsg":"Locked."})", RouterError::lockedOut(60),
                   true},
        SignInCase{"MessageGiven", entry, token, R"({"loginErrMsg":"Wrong password."})",
                   RouterError::wrongPassword("Wrong password."), true},
        SignInCase{"EmptyMessage", entry, token, R"({"loginErrMsg":""})",
                   RouterError::wrongPassword(), true},
        SignInCase{"EmptyObject", entry, token, "{}", RouterError::wrongPassword(), true},
        SignInCase{"NeedRefreshFalse", entry, token, R"({"login_need_refresh":false})",
                   RouterError::wrongPassword(), true},
        SignInCase{"LoginReplyNotJSON", entry, token, "<html>error</html>",
                   RouterError::unexpected("Unexpected reply from the router."), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The entry reply hands out s1 and the login reply s2. Sign-out has to send the later one, so the
// driver must replace its stored token after the login.
TEST(ZTESessionTokenTest, ANewTokenInTheLoginReplyIsTheOneSignOutSends) {
    FakeHttpServer server;
    server.route("*", "/", [&](const HttpRequest& request) {
        const QString tag =
            QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("_tag"));
        if (tag == QLatin1String("login_token"))
            return HttpResponse::text(token);
        if (tag == QLatin1String("login_entry"))
            return HttpResponse::text(request.method == "GET"
                                          ? entry
                                          : R"({"sess_token":"s2","login_need_refresh":true})");
        // Answers the start page and the logout request alike.
        return HttpResponse::text("{}");
    });
    ZTERouter driver(server.client());
    runTask(driver.signIn(QStringLiteral("admin"), QStringLiteral("pw")));
    runTask(driver.signOut());

    // Sign-in makes four requests, so whatever follows them was sent by signOut().
    const QList<HttpRequest> logout = server.requests().mid(4);
    ASSERT_EQ(logout.size(), 1);
    EXPECT_EQ(logout[0].target, "/?_type=loginData&_tag=logout_entry");
    EXPECT_EQ(logout[0].formFields(),
              (QList<QPair<QString, QString>>{{"IF_LogOff", "1"}, {"_sessionTOKEN", "s2"}}));
}

TEST(ZTEFeedsTest, ParseInstancesPairsNamesWithValuesInOrder) {
    struct Case {
        const char* feed;
        QList<zte::Instance> expected;
    };
    // An empty Instance still gives a record, so positions in the list match the feed. Blanks in
    // names and values are kept, a name without a value (C) is dropped, and for a repeated name
    // the last value wins, so N ends as y. Entities are decoded once.
    const Case cases[] = {
        {"<html>no feed</html>", {}},
        {"<Instance></Instance><Instance>\n<ParaName>A</ParaName><ParaValue> 1 </ParaValue>"
         "<ParaName>B</ParaName><ParaValue>&#65;&amp;lt;</ParaValue><ParaName>C</ParaName>"
         "</Instance>",
         {{}, {{"A", " 1 "}, {"B", "A&lt;"}}}},
        {"<Instance><ParaName> N </ParaName><ParaValue>x</ParaValue>"
         "<ParaName> N </ParaName><ParaValue>y</ParaValue></Instance>",
         {{{" N ", "y"}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zte::parseInstances(QString::fromUtf8(c.feed)), c.expected) << c.feed;
}

TEST(ZTEFeedsTest, DecodeEntitiesKeepsWhatNamesNoScalar) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Only decimal digits, or hex digits after a lower-case x, form a numeric entity, so #X42 and
    // #6A stay as they are. D800 is a surrogate, 110000 lies past the last code point 10FFFF, and
    // the long number is larger still, so these stay too. Decoded text is not scanned again:
    // &amp;#65; becomes &#65; and not A.
    const Case cases[] = {
        {"&#65;&#x42;", "AB"},
        {"&#X42;", "&#X42;"},
        {"&#6A;", "&#6A;"},
        {"&#xD800;&#x110000;&#99999999999;", "&#xD800;&#x110000;&#99999999999;"},
        {"&#x1F600;", "\U0001F600"},
        {"a &amp;lt; b &lt; c &quot;&apos;&gt;", "a &lt; b < c \"'>"},
        {"&amp;#65;", "&#65;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zte::decodeEntities(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << c.text;
}

TEST(ZTEFeedsTest, PageTokensAreMaskedBeforeAPageIsKept) {
    // Three spellings are covered: a script variable with escaped characters, a JSON key and an
    // assignment in single quotes. Only the value between the quotes is replaced, so the page
    // keeps its shape and the neighbouring field x its value.
    const QString page = QStringLiteral(
        "var _sessionTmpToken = \"\\x61\\x62\";\n{\"sess_token\":\"abc123\",\"x\":\"keep\"}\n"
        "sess_token = 'def456';");
    const QString masked = zte::withoutPageTokens(page);
    EXPECT_EQ(masked, QStringLiteral("var _sessionTmpToken = \"(hidden)\";\n"
                                     "{\"sess_token\":\"(hidden)\",\"x\":\"keep\"}\n"
                                     "sess_token = '(hidden)';"));
}

}  // namespace
}  // namespace velmora::test
