#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "router/routerhttp.h"

class QHostAddress;
class QTcpServer;
class QTcpSocket;

namespace velmora::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target;                     // path with query, as sent
    QByteArray path;                       // path without query
    QByteArray query;                      // after "?", without it
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    // Which connection it came on: the server numbers them from 1 as it accepts them.
    int connection = 0;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The "Cookie" field as name -> value, in the order sent.
    QList<QPair<QByteArray, QByteArray>> cookies() const;
    std::optional<QByteArray> cookie(const QByteArray& name) const;
    // The body (or, for a GET, the query) read as an url-encoded form, percent-decoded.
    QList<QPair<QString, QString>> formFields() const;
    std::optional<QString> formField(const QString& name) const;
};

struct HttpResponse {
    // How the reply leaves the server: as written, never (the connection stays open and silent),
    // or not at all with the connection reset (TCP RST) or closed (FIN).
    enum class Delivery { normal, hang, reset, close };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, written to the socket as it is instead of an HTTP reply (to play a peer that
    // does not speak HTTP).
    QByteArray raw;
    Delivery delivery = Delivery::normal;
    // Time the server waits before it writes the reply (a slow router).
    std::chrono::milliseconds delay{0};

    static HttpResponse text(QByteArray body, int status = 200,
                             QByteArray contentType = "text/html; charset=utf-8");
    static HttpResponse json(QByteArray body, int status = 200);
    // The object or array as compact JSON.
    static HttpResponse jsonObject(const QJsonObject& object, int status = 200);
    static HttpResponse jsonArray(const QJsonArray& array, int status = 200);
    static HttpResponse xml(QByteArray body, int status = 200);
    static HttpResponse notFound();
    static HttpResponse redirect(QByteArray location, int status = 302);
    // What a fake that checks what arrives answers a request its router would never get: the
    // test fails with `why`, and the reply is a 400 that no driver takes for success.
    static HttpResponse protocolBreach(const QByteArray& why);
    // The same, `why` preceded by the request's target.
    static HttpResponse protocolBreach(const HttpRequest& request, const QString& why);
    // Scripted faults.
    static HttpResponse hang();
    static HttpResponse reset();
    // The connection closed without a byte of reply, as a router whose idle time-out ends a kept
    // connection just as a request arrives on it.
    static HttpResponse closeUnanswered();
    static HttpResponse garbage(QByteArray bytes = "\x16\x03 this is no HTTP\r\n\r\n");

    HttpResponse& withHeader(QByteArray name, QByteArray value);
    // Adds "Set-Cookie: name=value; attributes".
    HttpResponse& withCookie(QByteArray name, QByteArray value, QByteArray attributes = "Path=/");
    HttpResponse& after(std::chrono::milliseconds wait);
};

// The fake-router kit: an HTTP/1.1 server on 127.0.0.1 (plain, or TLS with a throw-away
// certificate for CN "router"), living on the test's own thread; it closes each connection
// after its reply unless told to keep them alive. Routes match method and path
// without its query ("*" as method matches any); an unmatched request gets the fallback handler,
// 404 by default. Every request is recorded, challenged ones included. A handler scripts faults
// through its reply (HttpResponse::hang(), reset(), garbage(), after(delay)).
//
// Talking to it: client() gives a RouterHTTP for host 127.0.0.1 whose connections land here while
// all it sends stays as production would send it for that host and port; a driver is built from
// that client. routerHTTPFactory() does the same for code that makes its own clients.
//
//   FakeHttpServer router;
//   router.route("POST", "/login.cgi", [](const HttpRequest& request) {
//       return request.formField("password") == "pw"
//                  ? HttpResponse::text("ok").withCookie("sid", "1")
//                  : HttpResponse::text("denied", 401);
//   });
//   ASUSRouter driver(router.client());
//   runTask(driver.signIn("admin", "pw"));
//   EXPECT_EQ(router.requestsTo("/login.cgi").size(), 1);
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Scheme { http, https };
    enum class Auth { basic, digest };
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit FakeHttpServer(Scheme scheme = Scheme::http, QObject* parent = nullptr);
    ~FakeHttpServer() override;

    void route(const QByteArray& method, const QByteArray& path, Handler handler);

    // Listens on another address instead of 127.0.0.1: a lab test plays the router at the lab's
    // gateway address by calling this while its thread is in the gateway's namespace
    // (LabNamespaceEntry). client(), host() and baseUrl() keep meaning the loopback form.
    bool listenOn(const QHostAddress& address, quint16 port);
    void setFallback(Handler handler) { m_fallback = std::move(handler); }
    // Called with each request as it arrives, before it is answered: a test acts at that moment
    // (interrupts the client, say) whatever fake plays the router.
    void setObserver(std::function<void(const HttpRequest&)> observer) {
        m_observer = std::move(observer);
    }

    quint16 port() const;
    QString host() const { return QStringLiteral("127.0.0.1"); }
    // "http://127.0.0.1:<port>" or "https://..."
    QUrl baseUrl() const;
    Scheme scheme() const { return m_scheme; }

    const QList<HttpRequest>& requests() const { return m_requests; }
    // The recorded requests for one path (without query).
    QList<HttpRequest> requestsTo(const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }

    // Every request whose path starts with `pathPrefix` must carry valid credentials, else it
    // gets 401 with a challenge: Basic, or Digest (MD5, qop="auth", a fresh nonce each time,
    // answers checked against method, uri and password).
    void requireAuth(Auth scheme, QByteArray user, QByteArray password, QByteArray pathPrefix = "/",
                     QByteArray realm = "router");

    // Keeps each connection open after its reply (no "Connection: close"), so a client may send
    // its next request on it. Off by default.
    void setKeepAlive(bool keep) { m_keepAlive = keep; }

    // The next `times` requests for which `which` holds are handled as usual (the router does
    // the work), but instead of the reply the connection is reset: a router restarting its web
    // service after applying a change does this. With `delivery` close the connection is closed
    // instead (FIN), still without a reply. Requests answered with an authentication challenge
    // are not handled and do not count.
    void resetAfterHandling(std::function<bool(const HttpRequest&)> which, int times = 1,
                            HttpResponse::Delivery delivery = HttpResponse::Delivery::reset);
    // The same with `reply` in place of the router's own: a router that applies a change and
    // then answers it with an error page, or without the success its family's protocol wants.
    void replyAfterHandling(std::function<bool(const HttpRequest&)> which, HttpResponse reply,
                            int times = 1);

    // The port this fake plays in production terms (default 80 or 443), for routerHTTPFactory().
    int standsForPort() const;
    void setStandsForPort(int port) { m_standsForPort = port; }

    // A RouterHTTP as production builds it for host 127.0.0.1 with `port` (absent: the scheme's
    // default), whose connections come to this server.
    std::unique_ptr<RouterHTTP> client(std::optional<int> port = std::nullopt) const;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void deliver(QTcpSocket* socket, const HttpResponse& response);
    HttpResponse respond(const HttpRequest& request);
    std::optional<HttpResponse> challenge(const HttpRequest& request);

    struct AuthRule {
        Auth scheme;
        QByteArray user;
        QByteArray password;
        QByteArray pathPrefix;
        QByteArray realm;
    };

    Scheme m_scheme;
    std::unique_ptr<QTcpServer> m_server;
    QMap<QPair<QByteArray, QByteArray>, Handler> m_routes;
    Handler m_fallback;
    std::function<void(const HttpRequest&)> m_observer;
    QList<HttpRequest> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    std::optional<AuthRule> m_auth;
    QList<QByteArray> m_nonces;
    std::optional<int> m_standsForPort;
    bool m_keepAlive = false;
    QMap<QTcpSocket*, int> m_connectionNumbers;
    int m_connections = 0;
    std::function<bool(const HttpRequest&)> m_replaceAfter;
    HttpResponse m_replacement;
    int m_replacementsLeft = 0;
};

// A factory for code that makes its own RouterHTTP (detection, drivers with a second port):
// each client is pointed at the fake with the same scheme that stands for its port. A client
// with no such fake, or for a host that is not 127.0.0.1, fails the test and is pointed at a
// closed loopback port, so nothing ever leaves the machine.
RouterHTTPFactory routerHTTPFactory(QList<const FakeHttpServer*> servers);

}  // namespace velmora::test
