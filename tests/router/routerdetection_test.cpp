/*
 * Runs router detection against local fake servers, one for HTTPS and one for HTTP, and checks the
 * family, the driver's client and the log line. Detection probes HTTPS first and turns to HTTP
 * only when HTTPS gives nothing usable, so many tests assert that the HTTP server saw no request.
 * The page text and a few header values decide the family, and a page that matches no row still
 * yields an UnknownRouter. Drivers are inspected through dynamic_cast, since the result holds them
 * by their base type. The log is read back from the file at routerLogPath().
 */
#include "router/routerdetection.h"
#include "router/drivers/asusrouter.h"
#include "router/drivers/fritzboxrouter.h"
#include "router/drivers/huaweirouter.h"
#include "router/drivers/linksysrouter.h"
#include "router/drivers/mikrotikrouter.h"
#include "router/drivers/netgearrouter.h"
#include "router/drivers/openwrtrouter.h"
#include "router/drivers/tplinkrouter.h"
#include "router/drivers/xiaomirouter.h"
#include "router/drivers/zterouter.h"
#include "router/routerlog.h"
#include "router/unknownrouter.h"
#include "support/fakehttpserver.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <QFile>
#include <QHostAddress>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::HttpRequest;
using test::HttpResponse;
using test::runTask;

class RouterDetectionTest : public test::TempHomeTest {
protected:
    RouterDetection detect(std::chrono::milliseconds limit = 30s) {
        return runTask(detectRouter("127.0.0.1", test::routerHTTPFactory({&https, &http})), limit);
    }

    // The reply is captured by value because the fallback runs later, when the argument is gone,
    // and may run more than once.
    void serve(FakeHttpServer& server, HttpResponse reply) {
        server.setFallback([reply](const HttpRequest&) { return reply; });
    }

    // The client of the driver detection built: the family's own driver where it has one,
    // else the fallback driver.
    static const RouterHTTP& driverHTTP(const RouterDetection& detection) {
        if (const auto* driver = dynamic_cast<const UnknownRouter*>(detection.driver.get()))
            return driver->http();
        if (const auto* driver = dynamic_cast<const ASUSRouter*>(detection.driver.get()))
            return driver->http();
        if (const auto* driver = dynamic_cast<const HuaweiRouter*>(detection.driver.get()))
            return driver->http();
        if (const auto* driver = dynamic_cast<const MikroTikRouter*>(detection.driver.get()))
            return driver->http();
        if (const auto* driver = dynamic_cast<const OpenWrtRouter*>(detection.driver.get()))
            return driver->http();
        if (const auto* driver = dynamic_cast<const TPLinkRouter*>(detection.driver.get()))
            return driver->http();
        if (const auto* driver = dynamic_cast<const ZTERouter*>(detection.driver.get()))
            return driver->http();
        if (const auto* driver = dynamic_cast<const FritzBoxRouter*>(detection.driver.get()))
            return driver->http();
        if (const auto* driver = dynamic_cast<const NetgearRouter*>(detection.driver.get()))
            return driver->http();
        if (const auto* driver = dynamic_cast<const LinksysRouter*>(detection.driver.get()))
            return driver->http();
        // Reached for a null driver as well as for a family not listed above. XiaomiRouter is one
        // of those, which is why its test does its own cast; a new driver class needs a branch
        // here before the shared checks can use it.
        throw std::runtime_error("detection gave no driver this test knows");
    }

    static const UnknownRouter& unknownRouter(const RouterDetection& detection) {
        const auto* driver = dynamic_cast<const UnknownRouter*>(detection.driver.get());
        if (!driver)
            throw std::runtime_error("detection gave no UnknownRouter");
        return *driver;
    }

    // Each line is cut from "detected " onwards, so whatever the log writes before it does not
    // matter to the comparison. A log file that cannot be opened gives an empty list, the same as
    // a log without a detection.
    QStringList detectionLogLines() const {
        QFile file(routerLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (const qsizetype at = line.indexOf(QStringLiteral("detected ")); at >= 0)
                lines.append(line.mid(at));
        return lines;
    }

    // Both servers belong to the fixture, so every test starts with fresh ones and empty request
    // lists.
    FakeHttpServer https{FakeHttpServer::Scheme::https};
    FakeHttpServer http;
};

struct StartPageCase {
    // Also becomes the name of the generated test, so it has to be unique and free of spaces and
    // punctuation.
    const char* name;
    HttpResponse reply;
    // Absent when no row matched; detection then still succeeds, but with the fallback driver.
    std::optional<RouterFamily> family;
    // The row named in the log line; none when the page matched no row.
    const char* row;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartPageCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const StartPageCase& c, std::ostream* out) {
    *out << c.name;
}

class StartPageTest : public RouterDetectionTest,
                      public ::testing::WithParamInterface<StartPageCase> {};

TEST_P(StartPageTest, FirstMatchingRowDecidesAndHTTPSEndsTheSearch) {
    const StartPageCase& c = GetParam();
    serve(https, c.reply);

    const RouterDetection detection = detect();

    ASSERT_TRUE(detection);
    EXPECT_EQ(detection.family, c.family);
    // driverHTTP below accepts the fallback driver too, so it would not notice a family that was
    // recognised but given an UnknownRouter. These casts check the class itself.
    if (c.family == RouterFamily::zte) {
        EXPECT_NE(dynamic_cast<const ZTERouter*>(detection.driver.get()), nullptr);
    }
    if (c.family == RouterFamily::huawei) {
        EXPECT_NE(dynamic_cast<const HuaweiRouter*>(detection.driver.get()), nullptr);
    }
    if (c.family == RouterFamily::tpLink) {
        EXPECT_NE(dynamic_cast<const TPLinkRouter*>(detection.driver.get()), nullptr);
    }
    // The driver's client keeps the scheme that answered and the host that was asked; having no
    // port means the scheme's default.
    const RouterHTTP& driverClient = driverHTTP(detection);
    EXPECT_TRUE(driverClient.secure());
    EXPECT_EQ(driverClient.host(), "127.0.0.1");
    EXPECT_EQ(driverClient.port(), std::nullopt);
    // A page without a row must leave no line at all, not a line with an empty name.
    EXPECT_EQ(detectionLogLines(),
              c.row ? QStringList{QStringLiteral("detected %1 router at https://127.0.0.1")
                                      .arg(QString::fromUtf8(c.row))}
                    : QStringList{});
    // The HTTPS page was usable even where it matched no row, so HTTP is not tried for a better
    // match.
    EXPECT_TRUE(http.requests().isEmpty());
}

HttpResponse page(QByteArray body) {
    return HttpResponse::text(std::move(body));
}

// Some pages carry the marks of two families to pin the order of the rows: the first holds both
// loginData and an ASUS title and must come out as ZTE. Others pin how a needle is compared:
// "MIKROTIK" matches in capitals, whereas lower-case "zte" does not. The two TP-Link cases have
// the mark only in a Server or Location header, so they fail if the headers drop out of the
// searched text.
INSTANTIATE_TEST_SUITE_P(
    Table, StartPageTest,
    ::testing::Values(
        StartPageCase{"ZTEBeforeASUS", page("var loginData = 1; <title>ASUS Login</title>"),
                      RouterFamily::zte, "ZTE"},
        StartPageCase{"ASUSBeforeHuawei", page("Main_Login.asp posts to login.cgi"),
                      RouterFamily::asus, "ASUS"},
        StartPageCase{"HuaweiOnLoginCgiAlone", page("<form action=\"login.cgi\">"),
                      RouterFamily::huawei, "Huawei"},
        StartPageCase{"RouterloginOnlyExactly", page("WWW.ROUTERLOGIN.NET"), std::nullopt, nullptr},
        StartPageCase{"TPLinkInServerHeader",
                      page("<html></html>").withHeader("Server", "TP-LINK HTTPD/1.0"),
                      RouterFamily::tpLink, "TP-Link"},
        StartPageCase{
            "TPLinkInUnfollowedRedirect",
            HttpResponse::text("Moved", 302).withHeader("Location", "http://tplinkwifi.net/"),
            RouterFamily::tpLink, "TP-Link"},
        StartPageCase{"MikroTikIgnoringCase", page("MIKROTIK"), RouterFamily::mikroTik, "MikroTik"},
        StartPageCase{"OpenWrt", page("Powered by LuCI"), RouterFamily::openWrt, "OpenWrt"},
        StartPageCase{"ZTEWeakMatch", page("<title>ZTE F680</title>"), RouterFamily::zte,
                      "ZTE (weak match)"},
        StartPageCase{"LowerCaseZTEMatchesNothing", page("zte"), std::nullopt, nullptr},
        StartPageCase{"NoRowAtAll", page("<html>Welcome</html>").withHeader("Server", "lighttpd"),
                      std::nullopt, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RouterDetectionTest, XiaomiBeforeOpenWrtIsDrivenOverPlainHTTPWhateverAnswered) {
    // The path contains "luci", the word that makes the OpenWrt page in the table match, so only
    // the order of the rows makes this Xiaomi.
    serve(https, page("<a href=\"/cgi-bin/luci/web\">"));

    const RouterDetection detection = detect();

    EXPECT_EQ(detection.family, RouterFamily::xiaomi);
    const auto* driver = dynamic_cast<const XiaomiRouter*>(detection.driver.get());
    ASSERT_TRUE(driver);
    // The log names the https address that answered the probe, while the driver's client uses
    // plain HTTP. The two are separate results and must not be derived from each other.
    EXPECT_FALSE(driver->http().secure());
    EXPECT_EQ(driver->http().port(), std::nullopt);
    EXPECT_EQ(detectionLogLines(), QStringList{"detected Xiaomi router at https://127.0.0.1"});
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(RouterDetectionTest, FamilyDriversGetTheirClients) {
    struct Case {
        const char* page;
        RouterFamily family;
        const char* row;
        // Scheme and port describe the driver's own client, not the probe. All three pages are
        // served over HTTPS, yet FRITZ!Box gets plain HTTP on port 49000 and Netgear plain HTTP on
        // 5000, while Linksys stays on HTTPS without a port.
        bool secure;
        std::optional<int> port;
    } cases[] = {
        {"http://fritz.box/", RouterFamily::fritzBox, "FRITZ!Box", false, 49000},
        // The needle "netgear" is found ignoring case.
        {"NETGEAR genie", RouterFamily::netgear, "Netgear", false, 5000},
        {"Smart Wi-Fi", RouterFamily::linksys, "Linksys", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The comparison below expects exactly one line, so lines from the previous round have to
        // go first.
        QFile::remove(routerLogPath());
        serve(https, page(c.page));
        const RouterDetection detection = detect();
        EXPECT_EQ(detection.family, c.family);
        // Has to come before driverHTTP, which would take the fallback driver without complaint.
        ASSERT_FALSE(dynamic_cast<const UnknownRouter*>(detection.driver.get()));
        const RouterHTTP& client = driverHTTP(detection);
        EXPECT_EQ(client.host(), "127.0.0.1");
        EXPECT_EQ(client.secure(), c.secure);
        EXPECT_EQ(client.port(), c.port);
        EXPECT_EQ(detectionLogLines(),
                  QStringList{QStringLiteral("detected %1 router at https://127.0.0.1")
                                  .arg(QString::fromUtf8(c.row))});
    }
    EXPECT_TRUE(http.requests().isEmpty());
}

// The headers are sent in a different order from the one expected, and in mixed case, so the text
// must follow the fixed order and look names up ignoring case. X-Other has to be missing from it.
// The redirect leads to a name reserved for examples, so the text comes from the 302 reply itself.
TEST_F(RouterDetectionTest, ProbeTextIsTheBodyThenServerAuthenticateAndLocationValues) {
    serve(https, HttpResponse::text("<html>", 302)
                     .withHeader("Location", "http://elsewhere.example/")
                     .withHeader("X-Other", "ignored")
                     .withHeader("www-authenticate", "Basic realm=\"gw\"")
                     .withHeader("SERVER", "lighttpd"));

    const RouterDetection detection = detect();

    EXPECT_EQ(unknownRouter(detection).startPage(),
              "<html>\nlighttpd\nBasic realm=\"gw\"\nhttp://elsewhere.example/");
    // The probe is a bare GET of the start page.
    ASSERT_EQ(https.requests().size(), 1);
    const HttpRequest& probe = https.requests().first();
    EXPECT_EQ(probe.method, "GET");
    EXPECT_EQ(probe.target, "/");
    EXPECT_TRUE(probe.body.isEmpty());
    EXPECT_TRUE(probe.header("content-type").isEmpty());
    EXPECT_TRUE(probe.header("authorization").isEmpty());
}

// An empty body alone would send detection on to HTTP, as the next test shows. Here the
// authentication header makes the reply usable, and its realm supplies the "NETGEAR" that picks
// the family.
TEST_F(RouterDetectionTest, Unauthorized401WithEmptyBodyIsUsableAndItsRealmMatches) {
    serve(https, HttpResponse::text("", 401).withHeader("WWW-Authenticate",
                                                        "Basic realm=\"NETGEAR R7000\""));

    const RouterDetection detection = detect();

    EXPECT_EQ(detection.family, RouterFamily::netgear);
    EXPECT_TRUE(dynamic_cast<const NetgearRouter*>(detection.driver.get()));
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(RouterDetectionTest, EmptyHTTPSPageIsFetchedAgainOverHTTPWithAFreshDriverClient) {
    serve(https, HttpResponse::text(""));
    // The cookie marks the client that did the probing: if the driver were handed that client, its
    // cookie list below would not be empty.
    serve(http, page("<title>ASUSWRT</title>").withCookie("session", "probe"));

    NetworkRouterDetector detector(test::routerHTTPFactory({&https, &http}));
    const RouterDetection detection = runTask(detector.detect("127.0.0.1"));

    EXPECT_EQ(detection.family, RouterFamily::asus);
    const auto* driver = dynamic_cast<const ASUSRouter*>(detection.driver.get());
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->http().secure());
    EXPECT_EQ(driver->http().port(), std::nullopt);
    EXPECT_TRUE(driver->http().cookies().isEmpty());
    // One request for each scheme: the empty page is not asked for again, and building the driver
    // sends nothing.
    EXPECT_EQ(https.requests().size(), 1);
    EXPECT_EQ(http.requests().size(), 1);
    EXPECT_EQ(detectionLogLines(), QStringList{"detected ASUS router at http://127.0.0.1"});
}

TEST_F(RouterDetectionTest, RedirectsOfTheStartPageAreFollowedToTheRealPage) {
    // The router sends the browser to its own name, and from https down to http.
    FakeHttpServer named;
    ASSERT_TRUE(named.listenOn(QHostAddress("127.0.0.2"), 0));
    named.route("GET", "/cgi-bin/start",
                [](const HttpRequest&) { return HttpResponse::text("<title>Gateway</title>"); });
    // The port is known only once the server listens, so the redirect target is put together here.
    const QByteArray real =
        "http://127.0.0.2:" + QByteArray::number(named.port()) + "/cgi-bin/start";
    serve(https, HttpResponse::redirect(real));

    const RouterDetection detection = detect();

    const UnknownRouter& driver = unknownRouter(detection);
    // The text ends in a line feed because the body is followed by one even when no header value
    // comes after it. The redirect's own Location is not in it: only the last reply counts.
    EXPECT_EQ(driver.startPage(), "<title>Gateway</title>\n");
    EXPECT_FALSE(driver.http().secure());
    EXPECT_EQ(driver.http().host(), "127.0.0.1");
    EXPECT_TRUE(http.requests().isEmpty());
}

// The router's own certificate is taken as presented, no other: a start page that sends the
// probe to https on another host whose certificate nobody vouches for is not read there, so that
// host cannot decide the router's family and scheme.
TEST_F(RouterDetectionTest, ARedirectToAnotherHostsUnverifiedCertificateIsNotFollowed) {
    FakeHttpServer elsewhere{FakeHttpServer::Scheme::https};
    ASSERT_TRUE(elsewhere.listenOn(QHostAddress("127.0.0.2"), 0));
    // The two pages name different families, so the result tells which was read: ASUS would mean
    // the redirect was followed, OpenWrt that detection went on to plain HTTP.
    serve(elsewhere, page("<title>ASUS Login</title>"));
    serve(https, HttpResponse::redirect("https://127.0.0.2:" +
                                        QByteArray::number(elsewhere.port()) + "/start"));
    serve(http, page("OpenWrt"));

    const RouterDetection detection = detect();

    // The connection ends at the certificate check, before an HTTP request is sent, so the server
    // records none.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_EQ(detection.family, RouterFamily::openWrt);
    EXPECT_FALSE(driverHTTP(detection).secure());
}

TEST_F(RouterDetectionTest, NothingUsableOnEitherSchemeGivesNoDriver) {
    struct Case {
        const char* name;
        std::optional<HttpResponse> overHTTPS, overHTTP;  // none: nothing listens
    };
    const Case cases[] = {
        {"nothing listens", std::nullopt, std::nullopt},
        {"empty pages", HttpResponse::text(""), HttpResponse::text("", 204)},
        {"reset and not HTTP", HttpResponse::reset(), HttpResponse::garbage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Servers are made anew for each case, and only those with a reply reach the factory. That
        // is how "nothing listens" differs from a server that answers badly.
        FakeHttpServer overHTTPS{FakeHttpServer::Scheme::https}, overHTTP;
        QList<const FakeHttpServer*> servers;
        for (auto [server, reply] : {std::pair{&overHTTPS, c.overHTTPS}, {&overHTTP, c.overHTTP}})
            if (reply) {
                serve(*server, *reply);
                servers.append(server);
            }

        const RouterDetection detection =
            runTask(detectRouter("127.0.0.1", test::routerHTTPFactory(servers)));

        // The result converts to false when it holds no driver, unlike an unmatched page, which
        // converts to true without a family.
        EXPECT_FALSE(detection);
        EXPECT_EQ(detection.family, std::nullopt);
    }
    // The log is not removed between rounds, so this one check covers all three cases.
    EXPECT_TRUE(detectionLogLines().isEmpty());
}

TEST_F(RouterDetectionTest, SilentHTTPSIsGivenUpAfterTheProbeTimeOut) {
    // The server accepts the request and never replies, so only a time-out can end this probe and
    // let the HTTP one start.
    serve(https, HttpResponse::hang());
    serve(http, page("OpenWrt"));

    // Well below the client's own 90 s limit: the probe's 6 s applied.
    const RouterDetection detection = detect(12s);

    EXPECT_EQ(detection.family, RouterFamily::openWrt);
    EXPECT_FALSE(driverHTTP(detection).secure());
}

}  // namespace
}  // namespace velmora
