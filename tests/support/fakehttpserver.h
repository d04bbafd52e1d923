#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace velmora::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // path with query, as sent
    QByteArray path;    // path without query
    QByteArray query;   // after "?", without it
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, written to the socket as it is instead of an HTTP reply (to play a peer that
    // does not speak HTTP).
    QByteArray raw;

    static HttpResponse text(QByteArray body, int status = 200,
                             QByteArray contentType = "text/html; charset=utf-8");
    static HttpResponse json(QByteArray body, int status = 200);
    static HttpResponse notFound();
    HttpResponse& withHeader(QByteArray name, QByteArray value);
};

// An HTTP/1.1 server on 127.0.0.1 (plain or TLS with a throw-away certificate for CN "router"),
// living on the test's own thread. Routes match the path without its query; an unmatched
// request gets the fallback handler, 404 by default. Every request is recorded.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Scheme { http, https };
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit FakeHttpServer(Scheme scheme = Scheme::http, QObject* parent = nullptr);
    ~FakeHttpServer() override;

    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    void setFallback(Handler handler) { m_fallback = std::move(handler); }

    quint16 port() const;
    QString host() const { return QStringLiteral("127.0.0.1"); }
    // "http://127.0.0.1:<port>" or "https://..."
    QUrl baseUrl() const;
    Scheme scheme() const { return m_scheme; }

    const QList<HttpRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    HttpResponse respond(const HttpRequest& request);

    Scheme m_scheme;
    std::unique_ptr<QTcpServer> m_server;
    QMap<QPair<QByteArray, QByteArray>, Handler> m_routes;
    Handler m_fallback;
    QList<HttpRequest> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace velmora::test
