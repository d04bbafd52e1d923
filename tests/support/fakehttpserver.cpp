#include "support/fakehttpserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

struct ThrowAwayIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// Made once per test process with the openssl tool, valid for two days, never stored.
const ThrowAwayIdentity& throwAwayIdentity() {
    static const ThrowAwayIdentity identity = [] {
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
        const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=router"),
                       QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
        openssl.waitForFinished(30000);
        QFile keyFile(keyPath), certFile(certPath);
        keyFile.open(QIODevice::ReadOnly);
        certFile.open(QIODevice::ReadOnly);
        ThrowAwayIdentity made{QSslCertificate(certFile.readAll(), QSsl::Pem),
                               QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem)};
        if (made.certificate.isNull() || made.key.isNull())
            ADD_FAILURE() << "could not make a throw-away certificate with openssl";
        return made;
    }();
    return identity;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// A full request in `buffer`, or none yet. Consumes what it parses.
std::optional<HttpRequest> takeRequest(QByteArray& buffer) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    HttpRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    return request;
}

QByteArray serialise(const HttpResponse& response) {
    if (!response.raw.isEmpty())
        return response.raw;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + response.body;
}

}  // namespace

HttpResponse HttpResponse::text(QByteArray body, int status, QByteArray contentType) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.append({"Content-Type", std::move(contentType)});
    return response;
}

HttpResponse HttpResponse::json(QByteArray body, int status) {
    return text(std::move(body), status, "application/json");
}

HttpResponse HttpResponse::notFound() {
    return text("not found", 404, "text/plain");
}

HttpResponse& HttpResponse::withHeader(QByteArray name, QByteArray value) {
    headers.append({std::move(name), std::move(value)});
    return *this;
}

FakeHttpServer::FakeHttpServer(Scheme scheme, QObject* parent)
    : QObject(parent), m_scheme(scheme), m_fallback([](const HttpRequest&) {
          return HttpResponse::notFound();
      }) {
    if (scheme == Scheme::https) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(throwAwayIdentity().certificate);
        tls.setPrivateKey(throwAwayIdentity().key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(tls);
        // A client that refuses the certificate just goes away; that is not the server's error.
        server->setHandshakeTimeout(5000);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &FakeHttpServer::onNewConnection);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "fake server could not listen on 127.0.0.1";
}

FakeHttpServer::~FakeHttpServer() = default;

void FakeHttpServer::route(const QByteArray& method, const QByteArray& path, Handler handler) {
    m_routes.insert({method, path}, std::move(handler));
}

quint16 FakeHttpServer::port() const {
    return m_server->serverPort();
}

QUrl FakeHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2")
                    .arg(m_scheme == Scheme::https ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port()));
}

void FakeHttpServer::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const auto request = takeRequest(buffer);
    if (!request)
        return;
    m_requests.append(*request);
    socket->write(serialise(respond(*request)));
    socket->disconnectFromHost();
}

HttpResponse FakeHttpServer::respond(const HttpRequest& request) {
    const auto it = m_routes.constFind({request.method, request.path});
    if (it != m_routes.constEnd())
        return it.value()(request);
    const auto anyMethod = m_routes.constFind({QByteArray("*"), request.path});
    if (anyMethod != m_routes.constEnd())
        return anyMethod.value()(request);
    return m_fallback(request);
}

}  // namespace velmora::test
