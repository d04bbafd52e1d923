/*
 * Checks how the router's HTTP client behaves on the wire and towards its callers. Tests give a
 * fake server its routes, take a client from it that connects to the fake's real port, and run the
 * request coroutine to its end through the fixture. They then compare three kinds of evidence: the
 * reply or error the caller got, the requests the fake recorded, and the lines in the log file.
 * The recorded requests pile up within a test, so loops and later steps clear them before
 * counting. The client keeps cookies and a credential between requests, so the order of sends
 * within a test matters.
 */
#include "router/routerhttp.h"
#include "router/routererror.h"
#include "router/routerlog.h"
#include "support/fakehttpserver.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::HttpRequest;
using test::HttpResponse;
using test::runTask;
using ::testing::HasSubstr;

// GoogleTest builds a new fixture for each test, so no routes, recorded requests or interruptions
// pass from one test to the next. Tests that expect an empty log also rely on starting without
// lines from an earlier test.
class RouterHTTPTest : public test::TempHomeTest {
protected:
    // Runs the request coroutine to completion and hands back its result, which lets test bodies
    // stay ordinary functions. A RouterError thrown by the request passes through to the caller;
    // an HTTP error status does not throw and arrives as a normal Response.
    RouterHTTP::Response send(RouterHTTP& http, RouterRequest request) {
        return runTask(http.request(std::move(request)));
    }

    // Turns the expected exception into a value that can be compared. Only RouterError is caught;
    // an exception of another type goes on to the test itself.
    RouterError failure(RouterHTTP& http, RouterRequest request) {
        try {
            send(http, std::move(request));
        } catch (const RouterError& error) {
            return error;
        }
        // ADD_FAILURE marks the test as failed but goes on, since the fatal GoogleTest macros
        // cannot be used in a function that returns a value. The error returned next merely
        // satisfies the signature.
        ADD_FAILURE() << "the request did not fail";
        return RouterError::unsupported();
    }

    // Reads the file anew on each call, so a test can compare the log before and after a step. A
    // file that cannot be opened counts as no lines, which is what tests expect when nothing was
    // logged.
    QStringList logLines() const {
        QFile file(routerLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Skipping empty parts drops the piece after the final line feed, so the size of the list
        // is the number of log lines.
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Clients are locals of the test bodies, so they are destroyed before this member and do not
    // outlive the server they talk to.
    FakeHttpServer server;
};

TEST_F(RouterHTTPTest, BaseURLHasSchemeHostAndPortWithoutFinalSlash) {
    // Without a third argument the port is left out of the address for either scheme; an explicit
    // port is appended as given.
    EXPECT_EQ(RouterHTTP("192.168.1.1", false).baseURL(), "http://192.168.1.1");
    EXPECT_EQ(RouterHTTP("192.168.1.1", false, 49000).baseURL(), "http://192.168.1.1:49000");
    EXPECT_EQ(RouterHTTP("router.lan", true).baseURL(), "https://router.lan");
}

TEST_F(RouterHTTPTest, SendsRefererOfTheBaseAddressWithEveryRequest) {
    // The client believes it talks to port 5000, while the bytes go to the port the fake listens
    // on. That is why Referer and Host below name 5000.
    auto http = server.client(5000);
    send(*http, RouterRequest::get("/a/b?x=1"));
    // The caller's field is written in lower case and still has to replace the default Referer, so
    // the match on the name ignores case.
    send(*http, RouterRequest::get("/").header("referer", "http://elsewhere/"));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].header("referer"), "http://127.0.0.1:5000/");
    EXPECT_EQ(server.requests()[0].target, "/a/b?x=1");
    // The seam keeps what goes on the wire as production sends it for this host and port.
    EXPECT_EQ(server.requests()[0].header("host"), "127.0.0.1:5000");
    EXPECT_EQ(server.requests()[1].header("referer"), "http://elsewhere/");
}

TEST_F(RouterHTTPTest, SendsEachBodyKindWithItsContentType) {
    // One request and what must arrive for it. An empty contentType means that looking up the
    // field on the received request gives an empty string.
    struct Case {
        const char* name;
        RouterRequest request;
        QByteArray body;
        QByteArray contentType;
    };
    const QByteArray form = "application/x-www-form-urlencoded; charset=UTF-8";
    // Form values are percent-encoded but names go out as given: the value "a b&c" becomes
    // a%20b%26c, while the name x&y keeps its ampersand. Letters, marks and digits of other
    // scripts stay as raw UTF-8, so é is sent as C3 A9 and the combining accent as CC 81. Of the
    // body setters the last kind called wins, except that repeated field calls add up to
    // a=1&a=2%203. The binary case passes a length of 2 because its first byte is NUL.
    const QList<Case> cases = {
        {"form", RouterRequest::post("/").form({{"user", "a b&c"}, {"x&y", "é-._~+/"}}),
         "user=a%20b%26c&x&y=\xc3\xa9-._~%2B%2F", form},
        {"form keeps letters, marks and digits of any script",
         RouterRequest::post("/").form({{"n", QString::fromUtf8("Zürich١e\xcc\x81!")}}),
         "n=Z\xc3\xbcrich\xd9\xa1"
         "e\xcc\x81%21",
         form},
        {"fields", RouterRequest::post("/").field("a", "1").field("a", "2 3"), "a=1&a=2%203", form},
        {"text", RouterRequest::post("/").body("{\"a\":1}"), "{\"a\":1}", form},
        {"text replaces form", RouterRequest::post("/").form({{"a", "1"}}).body("t"), "t", form},
        {"field replaces data", RouterRequest::post("/").data("x", "a/b").field("a", "1"), "a=1",
         form},
        {"text with content type", RouterRequest::post("/").body("<x/>", "text/xml"), "<x/>",
         "text/xml"},
        {"data", RouterRequest::post("/").data(QByteArray("\x00\x01", 2)),
         QByteArray("\x00\x01", 2), ""},
        {"data with header in other case",
         RouterRequest::post("/").data("{}").header("content-type", "application/json"), "{}",
         "application/json"},
        {"header beats content type",
         RouterRequest::post("/").body("x", "text/plain").header("Content-TYPE", "a/b"), "x",
         "a/b"},
        {"post without body", RouterRequest::post("/"), "", ""},
        {"head", RouterRequest::withMethod("HEAD", "/"), "", ""},
    };
    auto http = server.client();
    // The cases share a single client, so a body or content type left over from one request would
    // show up in the next case.
    for (const Case& c : cases) {
        server.clearRequests();
        send(*http, c.request);
        // The count is asserted, not just expected, because the lines below index the first
        // request and would read past an empty list.
        ASSERT_EQ(server.requests().size(), 1) << c.name;
        EXPECT_EQ(server.requests()[0].body, c.body) << c.name;
        EXPECT_EQ(server.requests()[0].header("content-type"), c.contentType) << c.name;
    }
}

TEST_F(RouterHTTPTest, AChangeWithoutBodyStillCarriesItsLength) {
    auto http = server.client();
    // A server may wait for a body or refuse the request when a change carries no length, so each
    // of these methods has to state a length of 0. No content type goes along, as there is nothing
    // to describe.
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
        server.clearRequests();
        send(*http, RouterRequest::withMethod(method, "/token"));
        ASSERT_EQ(server.requests().size(), 1) << method;
        EXPECT_EQ(server.requests()[0].header("content-length"), "0") << method;
        EXPECT_EQ(server.requests()[0].header("content-type"), "") << method;
    }
    server.clearRequests();
    send(*http, RouterRequest::get("/"));
    // Asks whether the field is present instead of comparing its value, because a GET must not
    // carry the field at all, not even with 0.
    EXPECT_FALSE(server.requests()[0].headers.contains("content-length"));
}

TEST_F(RouterHTTPTest, AReplyBeyondTheSizeLimitIsRefusedUnread) {
    // One byte past the limit is the smallest reply that has to be refused, so a comparison that
    // is off by one would show here.
    const QByteArray huge(RouterHTTP::maximumReplySize + 1, 'x');
    server.route("GET", "/huge", [&](const HttpRequest&) { return HttpResponse::text(huge); });
    auto http = server.client();
    const RouterError error = failure(*http, RouterRequest::get("/huge"));
    EXPECT_EQ(error.description(), "The router sent a reply larger than 32 MB; it was not read.");
    // A refused reply leaves no line in the log, unlike a transport failure after the request went
    // out.
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(RouterHTTPTest, CookieJarIsSortedReplacedAndNeverEmptied) {
    // The names come out of order, sid comes twice, and gone has an empty value and an expiry date
    // in the past. Together they show sorting, replacement and the handling of expired cookies in
    // one reply.
    server.route("GET", "/login", [](const HttpRequest&) {
        return HttpResponse::text("ok")
            .withCookie("b", "2")
            .withCookie("a", "1")
            .withCookie("sid", "old")
            .withCookie("sid", "new")
            .withCookie("gone", "", "Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    });
    auto http = server.client();
    // An empty jar sends no Cookie field of its own: the caller's goes as given.
    send(*http, RouterRequest::get("/").header("Cookie", "mine=1"));
    EXPECT_EQ(server.requests().last().header("cookie"), "mine=1");

    send(*http, RouterRequest::get("/login"));
    // The second sid replaces the first. The expired cookie is not removed: it stays in the jar
    // with an empty value and is sent as "gone=" later on.
    EXPECT_EQ(http->cookies(),
              (QMap<QString, QString>{{"a", "1"}, {"b", "2"}, {"gone", ""}, {"sid", "new"}}));

    // A jar that is not empty replaces the caller's field, sorted by the whole pair text.
    http->setCookie("a_b", "3");
    send(*http, RouterRequest::get("/").header("cookie", "mine=1"));
    // The pair text decides the order: a=1 comes before a_b=3 because '=' (0x3D) is below '_'
    // (0x5F). The caller's mine=1 is gone, since the jar's field takes its place and the two are
    // not merged.
    EXPECT_EQ(server.requests().last().header("cookie"), "a=1; a_b=3; b=2; gone=; sid=new");

    http->clearCookies();
    send(*http, RouterRequest::get("/"));
    EXPECT_EQ(server.requests().last().header("cookie"), "");
}

TEST_F(RouterHTTPTest, ReturnsEveryStatusWithBodyBytesAndHeaders) {
    server.route("GET", "/denied", [](const HttpRequest&) {
        return HttpResponse::text("no", 401).withHeader("X-Router", "yes");
    });
    server.route("GET", "/bad", [](const HttpRequest&) {
        return HttpResponse::text(QByteArray("ok \xff\xfe end"), 500);
    });
    auto http = server.client();
    // A 401 or 500 is a completed exchange, so it comes back as a Response and no exception is
    // thrown. Callers have to look at the status themselves.
    const auto denied = send(*http, RouterRequest::get("/denied"));
    EXPECT_EQ(denied.status, 401);
    EXPECT_EQ(denied.body, "no");
    // The lookup ignores case: the server sent X-Router and the test asks for x-router.
    EXPECT_EQ(denied.header("x-router"), "yes");
    EXPECT_EQ(denied.headers.value("X-Router"), "yes");

    const auto bad = send(*http, RouterRequest::get("/bad"));
    EXPECT_EQ(bad.status, 500);
    // The bytes FF and FE are not valid UTF-8. The data member keeps them untouched, while the
    // body text below has U+FFFD (EF BF BD) for each of them, so binary content has to be read
    // from data.
    EXPECT_EQ(bad.data, QByteArray("ok \xff\xfe end"));
    EXPECT_EQ(bad.body, QString::fromUtf8("ok \xef\xbf\xbd\xef\xbf\xbd end"));
}

TEST_F(RouterHTTPTest, WritesOneLogLinePerReplyWithoutSecrets) {
    server.setFallback([](const HttpRequest& request) {
        // The text between these tags is added to the log line. The /open reply has no closing
        // tag, so nothing may be added for it.
        if (request.path.startsWith("/err"))
            return HttpResponse::text("x<IF_ERRORSTR>Bad login </IF_ERRORSTR>y");
        if (request.path.startsWith("/open"))
            return HttpResponse::text("<IF_ERRORSTR>never closed");
        return HttpResponse::text("12345");
    });
    auto http = server.client();
    const QString longPath = "/" + QString(120, u'p');
    send(*http, RouterRequest::post("/cgi-bin/luci/;stok=abc123/admin/status"));
    send(*http, RouterRequest::get(longPath));
    send(*http, RouterRequest::get("/err"));
    send(*http, RouterRequest::get("/open"));
    send(*http, RouterRequest::get("/x?user=admin&token=s3cret&password=hunter2"));

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 5);
    // Group 1 is the method with the target, group 2 the size of the body in bytes and group 3
    // whatever follows the duration. The pattern is anchored at both ends, so additions to the
    // line format break the match.
    const QRegularExpression form(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  \[http\] (.*) -> 200, (\d+) B, \d+ ms(.*)$)");
    const auto first = form.match(lines[0]);
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    // The value after stok= is removed up to the next slash, so the rest of the path stays
    // readable in the log.
    EXPECT_EQ(first.captured(1), "POST /cgi-bin/luci/;stok=/admin/status");
    EXPECT_EQ(first.captured(2), "5");
    // The path has 121 characters, a slash and 120 times p. The log keeps the first 90 of them,
    // the slash and 89 times p, not counting the method.
    EXPECT_EQ(form.match(lines[1]).captured(1), "GET " + longPath.left(90));
    EXPECT_EQ(form.match(lines[2]).captured(3), ", Bad login ");
    EXPECT_EQ(form.match(lines[3]).captured(3), "");
    // The names token and password stay with their values emptied, while user=admin is kept in
    // full.
    EXPECT_EQ(form.match(lines[4]).captured(1), "GET /x?user=admin&token=&password=");
    for (const QString& line : lines) {
        EXPECT_THAT(line.toStdString(), ::testing::Not(HasSubstr("abc123")));
        EXPECT_THAT(line.toStdString(), ::testing::Not(HasSubstr("s3cret")));
        EXPECT_THAT(line.toStdString(), ::testing::Not(HasSubstr("hunter2")));
    }
}

TEST_F(RouterHTTPTest, PathsThatLeaveTheRouterFailAsBadPathAndSendNothing) {
    auto http = server.client();
    // Uses the port of the fake server, so only the host differs from the router's address. A
    // check that looked at the port alone would let this one through.
    const QString other = "http://127.0.0.2:" + QString::number(server.port()) + "/";
    for (const QString& path :
         {other, QStringLiteral("//example.com/x"), QStringLiteral("file:///etc/passwd"),
          QStringLiteral("/has a blank")}) {
        const RouterError error = failure(*http, RouterRequest::get(path));
        EXPECT_EQ(error.kind(), RouterError::Kind::unexpected);
        // These paths hold nothing that must be hidden, so the message repeats them unchanged.
        EXPECT_EQ(error.description(), "Bad path " + path);
    }
    // The sentence reaches the user and the log: a token in the path stays out of it.
    const QString token = QString::number(987654321);
    const RouterError tokenError =
        failure(*http, RouterRequest::get("/has a blank;stok=" + token + "/x?token=" + token));
    // The same removal of token values as in the log applies to the message, both for stok in the
    // path and for token in the query.
    EXPECT_EQ(tokenError.description(), "Bad path /has a blank;stok=/x?token=");
    // Nothing went out for the five bad paths, so there is neither a recorded request nor a log
    // line. This has to be checked before the good request below, which produces both.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(logLines().isEmpty());

    // A whole address on the router's own host is fine.
    send(*http, RouterRequest::get(server.baseUrl().toString() + "/same"));
    EXPECT_EQ(server.requests().last().path, "/same");
}

TEST_F(RouterHTTPTest, FollowsRedirectsOnlyOnTheRoutersHost) {
    // A 303 asks the client to fetch the new address with GET. The form body of the POST is
    // dropped, and its content type has to go with it.
    server.route("POST", "/login",
                 [](const HttpRequest&) { return HttpResponse::redirect("/home", 303); });
    server.route("GET", "/home", [](const HttpRequest&) { return HttpResponse::text("home"); });
    server.route("GET", "/away", [](const HttpRequest&) {
        return HttpResponse::redirect("http://127.0.0.2:1/steal");
    });
    auto http = server.client();
    http->setCookie("sid", "secret");
    const auto home = send(*http, RouterRequest::post("/login").form({{"a", "b"}}));
    EXPECT_EQ(home.status, 200);
    EXPECT_EQ(home.body, "home");
    EXPECT_EQ(server.requests().last().method, "GET");
    EXPECT_EQ(server.requests().last().header("content-type"), "");

    const auto away = send(*http, RouterRequest::get("/away"));
    // The redirect to another host is handed to the caller as the reply itself, with its Location,
    // and is not reported as an error.
    EXPECT_EQ(away.status, 302);
    EXPECT_EQ(away.header("Location"), "http://127.0.0.2:1/steal");
}

TEST_F(RouterHTTPTest, AProbeFollowsRedirectsAnywhereAndCarriesNothingOfTheConversation) {
    FakeHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listenOn(QHostAddress("127.0.0.2"), 0));
    elsewhere.route("GET", "/start", [](const HttpRequest&) { return HttpResponse::text("page"); });
    const QByteArray target = "http://127.0.0.2:" + QByteArray::number(elsewhere.port()) + "/start";
    // The lambda holds target by reference, so target has to live until the last request of the
    // test has been answered.
    server.setFallback([&](const HttpRequest&) { return HttpResponse::redirect(target); });
    auto http = server.client();
    http->setCookie("sid", "secret");
    http->setCredential(RouterCredential{"admin", "pw"});

    const auto reply = send(*http, RouterRequest::get("/").asProbe());
    EXPECT_EQ(reply.body, "page");
    // The reply's url is the address that finally answered, after the redirect, not the one
    // requested.
    EXPECT_EQ(reply.url.toString(), QString::fromLatin1(target));
    ASSERT_EQ(elsewhere.requests().size(), 1);
    // The cookie is held back even from the router itself, before any redirect is followed,
    // because the request is marked as a probe.
    EXPECT_FALSE(server.requests()[0].headers.contains("cookie"));
    EXPECT_FALSE(elsewhere.requests()[0].headers.contains("cookie"));
    EXPECT_FALSE(elsewhere.requests()[0].headers.contains("authorization"));
}

TEST_F(RouterHTTPTest, TransportFailuresAreUnreachableAndLoggedOnlyWhenTheRequestWentOut) {
    server.route("GET", "/hang", [](const HttpRequest&) { return HttpResponse::hang(); });
    server.route("GET", "/reset", [](const HttpRequest&) { return HttpResponse::reset(); });
    // Answers two seconds after the request, far beyond the 300 ms limit used below. The cookie it
    // carries shows whether a late reply still changes the jar.
    server.route("GET", "/slow", [](const HttpRequest&) {
        return HttpResponse::text("late").withCookie("late", "1").after(2s);
    });
    auto http = server.client();
    // A client the kit has no fake for meets a closed port: nothing went out, nothing is logged.
    auto refused = test::routerHTTPFactory({})("127.0.0.1", false, std::nullopt);
    EXPECT_EQ(failure(*refused, RouterRequest::get("/")).kind(), RouterError::Kind::unreachable);
    EXPECT_TRUE(logLines().isEmpty());

    // A request that went out may have been acted on: its line says it got no reply.
    const QList<QPair<QString, QString>> cases = {
        {"/hang", "The request timed out."},
        {"/slow", "The request timed out."},
        {"/reset", "Recv failure: Connection reset by peer"},
    };
    // Has the duration but no status or size, as there was no reply. Group 1 is the path and group
    // 2 the reason.
    const QRegularExpression unreachableLine(
        R"(^\S+  \[http\] GET (/\w+) -> unreachable, \d+ ms, (.*)$)");
    for (const auto& [path, text] : cases) {
        const RouterError error = failure(*http, RouterRequest::get(path).timeout(300ms));
        EXPECT_EQ(error, RouterError::unreachable(text)) << path.toStdString();
        // QList::value gives an empty string when the index is out of range, so with an empty log
        // the match simply fails and the assertion below reports it.
        const auto line = unreachableLine.match(logLines().value(logLines().size() - 1));
        ASSERT_TRUE(line.hasMatch()) << logLines().join(u'\n').toStdString();
        EXPECT_EQ(line.captured(1), path);
        EXPECT_EQ(line.captured(2), text);
    }
    // One line for each of the three interrupted requests; the refused connection at the start of
    // the test added none.
    EXPECT_EQ(logLines().size(), cases.size());
    // The reply to /slow came after the request had been given up, so its cookie must not reach
    // the jar.
    EXPECT_TRUE(http->cookies().isEmpty());
}

// A router that applies a change and then restarts its web service resets or closes the
// connection before its reply. The change must have reached it once, whatever connection it went
// on; the caller learns that no reply came.
TEST_F(RouterHTTPTest, AChangeInterruptedAfterItsBodyReachesTheRouterOnceAndFailsUnreachable) {
    FakeHttpServer tls(FakeHttpServer::Scheme::https);
    // Both servers get the same routes, so each combination below runs over plain HTTP and over
    // TLS. Keep-alive has to be on, or the kept case would have no connection to reuse.
    for (FakeHttpServer* router : {&server, &tls}) {
        router->setKeepAlive(true);
        router->route("GET", "/status", [](const HttpRequest&) { return HttpResponse::text("up"); });
        router->route("*", "/change", [](const HttpRequest&) { return HttpResponse::text("done"); });
    }
    const QByteArray body = "rule=" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    using Delivery = HttpResponse::Delivery;
    for (FakeHttpServer* router : {&server, &tls}) {
        for (const char* method : {"PUT", "POST", "DELETE"}) {
            for (const bool kept : {false, true}) {
                for (const Delivery delivery : {Delivery::reset, Delivery::close}) {
                    SCOPED_TRACE(testing::Message()
                                 << method << (kept ? " after a kept-alive exchange" : " first")
                                 << (delivery == Delivery::reset ? ", reset" : ", closed")
                                 << (router == &tls ? " over TLS" : ""));
                    router->clearRequests();
                    // A new client for each combination starts without open connections, so the
                    // case without a kept connection really is a first exchange.
                    auto http = router->client();
                    if (kept) {
                        // The connection is kept: a second read goes on the first one's.
                        send(*http, RouterRequest::get("/status"));
                        send(*http, RouterRequest::get("/status"));
                        ASSERT_EQ(router->requests().size(), 2);
                        EXPECT_EQ(router->requests()[1].connection,
                                  router->requests()[0].connection);
                    }
                    // Just one /change is interrupted. If the client sent the change again, the
                    // second one would be answered with "done": failure() would then find no
                    // error, and two requests would be recorded instead of one.
                    router->resetAfterHandling(
                        [](const HttpRequest& request) { return request.path == "/change"; }, 1,
                        delivery);
                    const RouterError error = failure(
                        *http, RouterRequest::withMethod(method, "/change").data(body, "text/plain"));

                    EXPECT_EQ(error.kind(), RouterError::Kind::unreachable);
                    const QList<HttpRequest> arrived = router->requestsTo("/change");
                    ASSERT_EQ(arrived.size(), 1);
                    EXPECT_EQ(arrived[0].method, method);
                    EXPECT_EQ(arrived[0].body, body);
                    // A change opens a connection of its own, so it never meets one the router
                    // closed while it stood idle.
                    if (kept) {
                        // The first recorded request is the /status read on the kept connection,
                        // so the change must have arrived on a different one.
                        EXPECT_NE(arrived[0].connection, router->requests()[0].connection);
                    }
                    EXPECT_THAT(logLines().last().toStdString(),
                                HasSubstr(std::string(method) + " /change -> unreachable, "));
                }
            }
        }
    }
}

// A router's idle time-out may end a kept connection just as a read arrives on it: the read goes
// out once more on a new connection, and fails only when the router really leaves it unanswered.
TEST_F(RouterHTTPTest, AReadLeftUnansweredOnAKeptConnectionGoesOutOnceMore) {
    // The interruptions field says how many /read requests the server cuts off before it answers
    // normally again; answered says whether the caller should get a reply in the end.
    struct Case {
        const char* name;
        bool kept;
        int interruptions;
        bool answered;
    };
    // With one interruption the repeated read is the first that gets through. With two, the repeat
    // is cut off as well and the caller gets the failure, as there is no third attempt. On a new
    // connection the read is not repeated at all, so a single interruption is enough to fail it.
    const Case cases[] = {
        {"kept connection ended once", true, 1, true},
        {"kept connection ended, then the new one too", true, 2, false},
        {"new connection ended", false, 1, false},
    };
    FakeHttpServer tls(FakeHttpServer::Scheme::https);
    for (FakeHttpServer* router : {&server, &tls}) {
        router->setKeepAlive(true);
        router->route("GET", "/status", [](const HttpRequest&) { return HttpResponse::text("up"); });
        router->route("*", "/read", [](const HttpRequest&) { return HttpResponse::text("data"); });
    }
    using Delivery = HttpResponse::Delivery;
    for (FakeHttpServer* router : {&server, &tls}) {
        for (const char* method : {"GET", "HEAD"}) {
            for (const Delivery delivery : {Delivery::reset, Delivery::close}) {
                for (const Case& c : cases) {
                    SCOPED_TRACE(testing::Message()
                                 << method << ", " << c.name
                                 << (delivery == Delivery::reset ? " by reset" : " by close")
                                 << (router == &tls ? " over TLS" : ""));
                    router->clearRequests();
                    auto http = router->client();
                    // This exchange leaves an open connection behind for the read to meet.
                    if (c.kept)
                        send(*http, RouterRequest::get("/status"));
                    router->resetAfterHandling(
                        [](const HttpRequest& request) { return request.path == "/read"; },
                        c.interruptions, delivery);
                    const RouterRequest read = RouterRequest::withMethod(method, "/read");
                    if (c.answered) {
                        const RouterHTTP::Response reply = send(*http, read);
                        EXPECT_EQ(reply.status, 200);
                        // A reply to HEAD has no body even though the route returns "data", so
                        // only the status shows that it was answered.
                        EXPECT_EQ(reply.data, QByteArray(method) == "GET" ? "data" : "");
                    } else {
                        EXPECT_EQ(failure(*http, read).kind(), RouterError::Kind::unreachable);
                    }
                    const QList<HttpRequest> arrived = router->requestsTo("/read");
                    // Two arrivals on a kept connection, the first attempt and its repeat; one
                    // otherwise. The number is the same whether or not the repeat succeeds.
                    ASSERT_EQ(arrived.size(), c.kept ? 2 : 1);
                    if (c.kept) {
                        // The first attempt used the connection of the /status read, and the
                        // repeat had to open another one.
                        EXPECT_EQ(arrived[0].connection, router->requests()[0].connection);
                        EXPECT_NE(arrived[1].connection, arrived[0].connection);
                    }
                }
            }
        }
    }
}

// Callers drop a client as soon as its request ended and go on with another one (detection does,
// from one scheme to the next); that must be safe even while the reply is still inside its own
// signal.
QCoro::Task<int> requestDropAndRequestAgain(std::unique_ptr<RouterHTTP> first,
                                            RouterRequest request,
                                            std::unique_ptr<RouterHTTP> second) {
    try {
        // The outcome does not matter here: the request may time out or succeed, and the client is
        // dropped in both cases.
        co_await first->request(std::move(request));
    } catch (const RouterError&) {
    }
    // Destroys the client in the very step in which its request resumed this coroutine, with no
    // return to the event loop in between.
    first.reset();
    // Waiting for the second client lets the event loop run on, so work left behind by the first
    // one would surface before this task ends.
    const RouterHTTP::Response reply = co_await second->request(RouterRequest::get("/ok"));
    co_return reply.status;
}

TEST_F(RouterHTTPTest, AClientMayBeDroppedRightAfterItsRequestEnded) {
    FakeHttpServer tls(FakeHttpServer::Scheme::https);
    for (FakeHttpServer* router : {&server, &tls}) {
        router->route("GET", "/hang", [](const HttpRequest&) { return HttpResponse::hang(); });
        router->route("GET", "/ok", [](const HttpRequest&) { return HttpResponse::text("ok"); });
    }
    for (FakeHttpServer* router : {&server, &tls}) {
        // The first client is dropped once after a time-out and once after a good reply, as the
        // two end a request in different ways. The second client goes to the plain server each
        // time.
        EXPECT_EQ(
            runTask(requestDropAndRequestAgain(
                router->client(), RouterRequest::get("/hang").timeout(200ms), server.client())),
            200);
        EXPECT_EQ(runTask(requestDropAndRequestAgain(router->client(), RouterRequest::get("/ok"),
                                                     server.client())),
                  200);
    }
}

// What a caller of a request saw: whether it was resumed at all, and the failure it got.
struct CallerOutcome {
    bool resumed = false;
    std::optional<RouterError> error;
};

// Takes raw pointers because the client is destroyed while this coroutine is suspended: http must
// not be touched after the await. The outcome has to outlive the coroutine, which writes to it
// when it is resumed.
QCoro::Task<> requestAndRecord(RouterHTTP* http, RouterRequest request, CallerOutcome* outcome) {
    try {
        co_await http->request(std::move(request));
    } catch (const RouterError& error) {
        outcome->error = error;
    }
    // Reached after a reply as well as after a RouterError, so false means that the caller was
    // left waiting or that something else was thrown.
    outcome->resumed = true;
}

// The program drops a client with its requests still running when it quits, or a driver while a
// conversation is under way. Every caller hears of it, and nothing of the requests is kept
// (the sanitizer build's leak check covers the latter).
TEST_F(RouterHTTPTest, DroppingAClientAnswersEveryPendingCallerAsCancelled) {
    for (const QByteArray method : {"GET", "POST"})
        server.route(method, "/hang", [](const HttpRequest&) { return HttpResponse::hang(); });
    server.route("GET", "/start", [](const HttpRequest&) { return HttpResponse::redirect("/hang"); });
    struct Case {
        const char* name;
        // Whether the requests are on the wire when the client goes, or not yet started.
        bool onTheWire;
    };
    for (const Case c : {Case{"on the wire", true}, Case{"not yet sent", false}}) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        auto http = server.client();
        // Each of these requests ends up at /hang, the probe by way of its redirect. That is what
        // lets the wait below compare the arrivals at /hang with the number of requests: 1 POST, 1
        // probe and 20 reads make 22.
        QList<RouterRequest> requests = {
            RouterRequest::post("/hang").data("change", "text/plain"),
            // A probe shows its last redirect when the target fails; not when it was cancelled.
            RouterRequest::get("/start").asProbe(),
        };
        for (int i = 0; i < 20; ++i)
            requests.append(RouterRequest::get("/hang"));
        // Sized once before the callers start, since they hold pointers to the elements and
        // growing the vector would leave those dangling.
        std::vector<CallerOutcome> outcomes(requests.size());
        std::vector<QCoro::Task<>> callers;
        // A QCoro task starts running as soon as it is called, up to its first suspension, so all
        // requests are pending together when the loop ends.
        for (qsizetype i = 0; i < requests.size(); ++i)
            callers.push_back(requestAndRecord(http.get(), requests[i], &outcomes[i]));
        if (c.onTheWire) {
            // Spins the event loop until the last request has arrived, for at most 20 seconds. In
            // the other case the loop is not run here, so the client goes before the requests are
            // sent.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return server.requestsTo("/hang").size() == requests.size(); }, 20000));
        }

        // The outcomes are read straight after this line without running the event loop, so the
        // destructor itself has to resume every caller. Putting that off to a later turn of the
        // loop would fail the test.
        http.reset();

        for (const CallerOutcome& outcome : outcomes) {
            EXPECT_TRUE(outcome.resumed);
            EXPECT_EQ(outcome.error, RouterError::unreachable("The request was cancelled."));
        }
    }
}

// Routers send a few dozen header fields. A reply past the bound is refused unread, like one past
// the size limit, instead of holding up the program while each field is merged with the others.
TEST_F(RouterHTTPTest, AReplyWithMoreHeaderFieldsThanTheBoundIsRefusedUnread) {
    // Builds a raw reply with exactly count fields on the wire. Five are fixed (Set-Cookie, two
    // spellings of X-Twice, Content-Length and Connection), which is why the loop starts at 5.
    const auto replyWithFields = [](int count) {
        QByteArray raw = "HTTP/1.1 200 OK\r\nSet-Cookie: sid=1\r\nX-Twice: a\r\nx-TWICE: b\r\n"
                         "Content-Length: 2\r\nConnection: close\r\n";
        // Base 36 keeps the names short and distinct: field 36 becomes F10. At 34,000 fields a
        // line takes about 7 bytes with its colon and line end, which gives the 240 KB named
        // below.
        for (int field = 5; field < count; ++field)
            raw += 'F' + QByteArray::number(field, 36) + ":\r\n";
        return HttpResponse::garbage(raw + "\r\nok");
    };
    const QString tooMany =
        "The router sent a reply with more than 256 header fields; it was not read.";
    // The last: about 240 KB of fields, under libcurl's own limit for a reply's head.
    for (const int count : {RouterHTTP::maximumReplyFields, RouterHTTP::maximumReplyFields + 1,
                            34'000}) {
        SCOPED_TRACE(count);
        server.setFallback([&](const HttpRequest&) { return replyWithFields(count); });
        auto http = server.client();
        // A reply with exactly the permitted number of fields is still accepted; one more is
        // refused.
        if (count <= RouterHTTP::maximumReplyFields) {
            const RouterHTTP::Response reply = send(*http, RouterRequest::get("/"));
            EXPECT_EQ(reply.data, "ok");
            // One entry fewer than there were fields, because X-Twice and x-TWICE differ only in
            // case and are merged into one with the value "a, b". The bound applies to fields as
            // sent, before the merging.
            EXPECT_EQ(reply.headers.size(), count - 1);
            EXPECT_EQ(reply.headers.value("X-Twice"), "a, b");
            EXPECT_EQ(http->cookie("sid"), "1");
        } else {
            // The accepted reply of the first round has already written a log line, so the test
            // compares with the count before the request and does not expect an empty log.
            const qsizetype linesBefore = logLines().size();
            EXPECT_EQ(failure(*http, RouterRequest::get("/")), RouterError::unexpected(tooMany));
            EXPECT_EQ(logLines().size(), linesBefore);
            // The refused reply has a Set-Cookie field too, and it must have no effect on the jar.
            EXPECT_TRUE(http->cookies().isEmpty());
        }
    }
}

// A carriage return, line feed or NUL would end a field on the wire and start one of the
// sender's choosing, or cut it short.
TEST_F(RouterHTTPTest, LineBreaksAndNULsNeverReachTheRequestHead) {
    // A jarValue is put into the cookie jar before the request; without one the jar stays empty.
    // The refusal is the complete message expected.
    struct Case {
        const char* name;
        RouterRequest request;
        std::optional<QString> jarValue;
        QString refusal;
    };
    // QString stores its length, so the NUL sits in the middle of a string of three characters and
    // does not end it.
    const QString withNUL = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // The message names the field but not its value. In the case with a bad name the carriage
    // return is written as a backslash and an r, so the message itself has no line break. A
    // content type passed along with a body is checked like any other field.
    const Case cases[] = {
        {"CR LF in a value", RouterRequest::get("/").header("X-Token", "a\r\nX-Injected: 1"),
         std::nullopt, "Bad header field X-Token"},
        {"LF in a value", RouterRequest::get("/").header("X-Token", "a\nb"), std::nullopt,
         "Bad header field X-Token"},
        {"NUL in a value", RouterRequest::get("/").header("X-Token", withNUL), std::nullopt,
         "Bad header field X-Token"},
        {"CR in a name", RouterRequest::get("/").header("X-A\rB", "1"), std::nullopt,
         "Bad header field X-A\\rB"},
        {"content type", RouterRequest::post("/").body("x", "text/plain\r\nX-Injected: 1"),
         std::nullopt, "Bad header field Content-Type"},
        {"cookie a driver stored", RouterRequest::get("/"), "a\r\nX-Injected: 1",
         "Bad header field Cookie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto http = server.client();
        // Storing the value succeeds; the refusal comes only when the jar is written into a
        // request.
        if (c.jarValue)
            http->setCookie("sid", *c.jarValue);
        EXPECT_EQ(failure(*http, c.request), RouterError::unexpected(c.refusal));
    }
    // Checked once for all cases: each request was refused before anything was sent, so nothing
    // was logged either.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(logLines().isEmpty());

    // Cookies that a reply sets with such characters are not kept; the others are. (A NUL in a
    // reply's head fails the whole exchange in libcurl already.)
    server.route("GET", "/login", [](const HttpRequest&) {
        // The first cookie has the carriage return in its value and the last one in its
        // attributes. Either is enough to drop the whole cookie, so path is missing from the jar
        // although its own value is harmless.
        return HttpResponse::text("ok")
            .withCookie("sid", "abc\rX-Injected: 1")
            .withCookie("ok", "1")
            .withCookie("path", "2", "Path=/\rX-Injected: 1");
    });
    auto http = server.client();
    send(*http, RouterRequest::get("/login"));
    EXPECT_EQ(http->cookies(), (QMap<QString, QString>{{"ok", "1"}}));
    send(*http, RouterRequest::get("/"));
    EXPECT_EQ(server.requests().last().header("cookie"), "ok=1");
}

// Drivers write their requests inline in the co_await, from paths and values known at run time:
// g++ 12 freed the strings of such a request twice while it was a braced aggregate.
QCoro::Task<QByteArray> signInWithInlineRequest(RouterHTTP& http, QString prefix, QString user,
                                                QString password) {
    // The request is a temporary that has to stay alive while the coroutine is suspended, until
    // the whole co_await expression is done. Moving it into a named variable would no longer
    // exercise this.
    const RouterHTTP::Response reply =
        co_await http.request(RouterRequest::post(prefix + "/login.cgi")
                                  .field("user", user)
                                  .field("password", password)
                                  .header("X-Prefix", prefix + "/")
                                  .timeout(5s));
    co_return reply.data;
}

TEST_F(RouterHTTPTest, ARequestBuiltInlineInsideACoroutineArrivesWhole) {
    // Long enough that the strings live on the heap, where a second release shows.
    const QString prefix = u'/' + QString(40, u'c');
    server.route("POST", prefix.toUtf8() + "/login.cgi", [](const HttpRequest& request) {
        // Echoes the header and the body, so one comparison covers the strings built inline. The
        // prefix in the path is covered by the route, which would not match a damaged one.
        return HttpResponse::text(request.header("x-prefix") + ' ' + request.body);
    });
    auto http = server.client();
    EXPECT_EQ(runTask(signInWithInlineRequest(*http, prefix, QString(40, u'a'), "p w")),
              prefix.toUtf8() + "/ user=" + QByteArray(40, 'a') + "&password=p%20w");
}

TEST_F(RouterHTTPTest, ASlowReplyWithinTheTimeLimitArrives) {
    // The counterpart to the time-out test: a delay of 200 ms is well within the limit of 5
    // seconds, so waiting alone must not fail the request.
    server.route("GET", "/slow",
                 [](const HttpRequest&) { return HttpResponse::text("late").after(200ms); });
    auto http = server.client();
    EXPECT_EQ(send(*http, RouterRequest::get("/slow").timeout(5s)).body, "late");
}

// Only http and https addresses are ever requested, so a peer that does not speak HTTP is a
// failed exchange rather than a reply.
TEST_F(RouterHTTPTest, APeerThatDoesNotSpeakHTTPIsUnreachable) {
    server.route("GET", "/garbage", [](const HttpRequest&) { return HttpResponse::garbage(); });
    auto http = server.client();
    EXPECT_EQ(failure(*http, RouterRequest::get("/garbage")).kind(),
              RouterError::Kind::unreachable);
    // The request did go out, so it gets its log line just like one that timed out.
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_THAT(logLines()[0].toStdString(), HasSubstr("GET /garbage -> unreachable, "));
}

TEST_F(RouterHTTPTest, DigestChallengeIsAnsweredOnceOverPlainHTTP) {
    // The password has a letter outside ASCII, so the digest only matches if client and server
    // turn it into the same bytes before hashing.
    server.requireAuth(FakeHttpServer::Auth::digest, "admin", "pässword");
    server.route("GET", "/upnp/control/hosts",
                 [](const HttpRequest&) { return HttpResponse::xml("<ok/>"); });
    auto http = server.client(49000);
    // Without a credential the challenge is refused and its 401 returned.
    EXPECT_EQ(send(*http, RouterRequest::get("/upnp/control/hosts?x=1")).status, 401);

    http->setCredential(RouterCredential{"admin", "pässword"});
    server.clearRequests();
    const auto ok = send(*http, RouterRequest::get("/upnp/control/hosts?x=1"));
    EXPECT_EQ(ok.status, 200);
    // The first request meets the challenge and the second one answers it. The query is part of
    // what a digest covers, so the target has to be the same in both.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_THAT(server.requests()[1].header("authorization").toStdString(),
                HasSubstr("Digest username=\"admin\""));

    http->setCredential(RouterCredential{"admin", "wrong"});
    server.clearRequests();
    EXPECT_EQ(send(*http, RouterRequest::get("/upnp/control/hosts")).status, 401);
    EXPECT_EQ(server.requests().size(), 2);  // answered once, then the 401 came back
}

TEST_F(RouterHTTPTest, BasicChallengeIsAnsweredOverTLSOnly) {
    FakeHttpServer tls(FakeHttpServer::Scheme::https);
    for (FakeHttpServer* fake : {&server, &tls}) {
        fake->requireAuth(FakeHttpServer::Auth::basic, "admin", "pw");
        fake->route("GET", "/rest/system/resource",
                    [](const HttpRequest&) { return HttpResponse::json("{}"); });
    }
    auto plain = server.client();
    plain->setCredential(RouterCredential{"admin", "pw"});
    // Basic sends the password merely encoded, so over plain HTTP the client holds it back
    // although a credential is set. The 401 comes back after a single request without an
    // Authorization field.
    EXPECT_EQ(send(*plain, RouterRequest::get("/rest/system/resource")).status, 401);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("authorization"), "");

    auto secure = tls.client();
    secure->setCredential(RouterCredential{"admin", "pw"});
    EXPECT_EQ(send(*secure, RouterRequest::get("/rest/system/resource")).status, 200);
    // Over TLS the challenge is answered: one request without the credential, then one with it.
    EXPECT_EQ(tls.requests().size(), 2);
}

TEST_F(RouterHTTPTest, AcceptsTheRoutersCertificateForTheRoutersHost) {
    FakeHttpServer tls(FakeHttpServer::Scheme::https);
    tls.route("GET", "/",
              [](const HttpRequest&) { return HttpResponse::text("tls").withCookie("s", "1"); });
    auto http = tls.client();
    const auto reply = send(*http, RouterRequest::get("/"));
    EXPECT_EQ(reply.body, "tls");
    EXPECT_EQ(http->cookie("s"), "1");
    // The client was created without a port, so the base address has none, although the connection
    // goes to the port the fake listens on.
    EXPECT_EQ(tls.requests()[0].header("referer"), "https://127.0.0.1/");

    // The same certificate under another host name is never trusted: the router's redirect there
    // comes back unfollowed and the other host is not contacted.
    server.route("GET", "/elsewhere", [&tls](const HttpRequest&) {
        // The name localhost leads to the same machine, so following this redirect could really
        // reach the TLS server. That makes the empty request list below meaningful.
        return HttpResponse::redirect("https://localhost:" + QByteArray::number(tls.port()) + "/");
    });
    // Removes the request from the first half of the test, which would otherwise look like contact
    // through the redirect.
    tls.clearRequests();
    auto plain = server.client();
    EXPECT_EQ(send(*plain, RouterRequest::get("/elsewhere")).status, 302);
    EXPECT_TRUE(tls.requests().isEmpty());
}

TEST_F(RouterHTTPTest, TheTestSeamRefusesHostsThatAreNotLoopback) {
    RouterHTTP router("192.168.1.1", false);
    EXPECT_FALSE(router.connectToLoopbackPortForTests(server.port()));
    RouterHTTP loopback("127.0.0.1", false);
    EXPECT_TRUE(loopback.connectToLoopbackPortForTests(server.port()));
}

}  // namespace
}  // namespace velmora
