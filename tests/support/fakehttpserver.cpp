/*
 * Plays a scripted router over HTTP or TLS and builds clients whose connections land on it.
 * Accepted sockets feed one byte buffer per connection; once a complete request is there, it is
 * recorded, shown to the observer, checked against the credential rule and passed to a route or
 * the fallback. The reply may then be swapped for a scripted one, loses its body for HEAD, and
 * goes out at once or after its delay. Routes, credentials and replacements are plain state read
 * as a request arrives, so a test sets them before the client sends.
 */
#include "support/fakehttpserver.h"

#include "support/lab.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace velmora::test {

namespace {

struct ThrowAwayIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// Made once per test process with the openssl tool, valid for two days, never stored.
const ThrowAwayIdentity& throwAwayIdentity() {
    // A function-local static runs the lambda on the first call and keeps its result, so the slow
    // key generation is paid once, and a failed attempt is kept too.
    static const ThrowAwayIdentity identity = [] {
        // The directory and both files vanish when the lambda returns, so certificate and key must
        // be fully read into memory before that.
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
        const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
        // -nodes leaves the key file unencrypted, which is why QSslKey below needs no passphrase;
        // rsa:2048 must agree with the QSsl::Rsa given there.
        runLabTool(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=router"),
                    QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath},
                   std::chrono::seconds(30));
        QFile keyFile(keyPath), certFile(certPath);
        keyFile.open(QIODevice::ReadOnly);
        certFile.open(QIODevice::ReadOnly);
        ThrowAwayIdentity made{QSslCertificate(certFile.readAll(), QSsl::Pem),
                               QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem)};
        // This check also covers openssl failing to write a file: nothing can be read from it
        // then, and empty input parses to a null certificate or key.
        if (made.certificate.isNull() || made.key.isNull())
            ADD_FAILURE() << "could not make a throw-away certificate with openssl";
        return made;
    }();
    return identity;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// A full request in `buffer`, or none yet. Consumes what it parses.
std::optional<HttpRequest> takeRequest(QByteArray& buffer) {
    // Until the blank line has arrived the buffer stays untouched, and the next call starts again
    // from its first byte.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    HttpRequest request;
    // Lines were split at '\n', so trimmed() takes off the '\r' left at the end. value() yields an
    // empty array where a part is missing, so a malformed first line gives empty fields instead of
    // an out-of-range access.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    // "/a?x=1" gives path "/a" and query "x=1"; without a '?' the path equals the target.
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Skips lines without a colon or with nothing before it. Names are stored in lower case
        // because header() looks them up that way; a repeated name keeps its last value.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing Content-Length reads as 0, so the request ends at its blank line. With headerEnd
    // 60 and length 10 the buffer must hold 60 + 4 + 10 = 74 bytes.
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    // Removes just this request, so bytes of a following one on the same connection stay at the
    // front for the next call.
    buffer.remove(0, headerEnd + 4 + length);
    return request;
}

QByteArray serialise(const HttpResponse& response, bool keepAlive) {
    // Raw bytes go out alone: status, headers and body of the response are ignored.
    if (!response.raw.isEmpty())
        return response.raw;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // Written here for each reply from the real body size, so handlers should not add the field
    // themselves. On a kept-alive connection it is what tells the client where the reply ends.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    return out + response.body;
}

QByteArray md5(const QByteArray& text) {
    // Digest works on lower-case hex text, which toHex() gives; the hashes are then compared byte
    // for byte.
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// The parameters of an "Authorization: Digest ..." field; values unquoted.
QMap<QByteArray, QByteArray> digestParameters(const QByteArray& field) {
    QMap<QByteArray, QByteArray> parameters;
    // Group 2 holds a quoted value, with escaped characters allowed inside, and group 3 a bare
    // token. Commas inside quotes therefore do not end a value: uri="/a,b", nc=00000001 gives
    // "/a,b" and "00000001".
    static const QRegularExpression parameter(
        QStringLiteral(R"re(([A-Za-z]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^,\s]*)))re"));
    for (auto it = parameter.globalMatch(QString::fromLatin1(field)); it.hasNext();) {
        const auto match = it.next();
        // A null capture means the group took no part in the match, which tells a bare token from
        // a quoted value.
        QString value = match.captured(2).isNull() ? match.captured(3) : match.captured(2);
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        parameters.insert(match.captured(1).toLower().toLatin1(), value.toLatin1());
    }
    return parameters;
}

QList<QPair<QString, QString>> decodeForm(const QByteArray& encoded) {
    QList<QPair<QString, QString>> fields;
    if (encoded.isEmpty())
        return fields;
    // Splitting comes before decoding, so an encoded '&' or '=' stays inside its field:
    // "a=1%262&b" gives ("a", "1&2") and ("b", ""). A '+' stays a '+', as fromPercentEncoding()
    // does not turn it into a space.
    for (const QByteArray& pair : encoded.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return fields;
}

}  // namespace

QList<QPair<QByteArray, QByteArray>> HttpRequest::cookies() const {
    QList<QPair<QByteArray, QByteArray>> pairs;
    const QByteArray field = header("cookie");
    if (field.isEmpty())
        return pairs;
    for (const QByteArray& part : field.split(';')) {
        const QByteArray trimmed = part.trimmed();
        // Cuts at the first '=' alone, so values may contain more of them: "sid=ab==; x" gives
        // ("sid", "ab==") and ("x", "").
        const qsizetype equals = trimmed.indexOf('=');
        pairs.append(equals < 0 ? qMakePair(trimmed, QByteArray())
                                : qMakePair(trimmed.left(equals), trimmed.mid(equals + 1)));
    }
    return pairs;
}

std::optional<QByteArray> HttpRequest::cookie(const QByteArray& name) const {
    // The first cookie of that name wins when it was sent twice; nullopt means absent, while a
    // cookie sent without a value gives an empty array.
    for (const auto& [cookieName, value] : cookies())
        if (cookieName == name)
            return value;
    return std::nullopt;
}

QList<QPair<QString, QString>> HttpRequest::formFields() const {
    // The content type is not looked at, and for methods other than GET a query in the target is
    // left out of the result.
    return decodeForm(method == "GET" ? query : body);
}

std::optional<QString> HttpRequest::formField(const QString& name) const {
    for (const auto& [fieldName, value] : formFields())
        if (fieldName == name)
            return value;
    return std::nullopt;
}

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

HttpResponse HttpResponse::jsonObject(const QJsonObject& object, int status) {
    return json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

HttpResponse HttpResponse::jsonArray(const QJsonArray& array, int status) {
    return json(QJsonDocument(array).toJson(QJsonDocument::Compact), status);
}

HttpResponse HttpResponse::xml(QByteArray body, int status) {
    return text(std::move(body), status, "text/xml; charset=utf-8");
}

HttpResponse HttpResponse::notFound() {
    return text("not found", 404, "text/plain");
}

HttpResponse HttpResponse::redirect(QByteArray location, int status) {
    HttpResponse response;
    response.status = status;
    response.headers.append({"Location", std::move(location)});
    return response;
}

HttpResponse HttpResponse::protocolBreach(const QByteArray& why) {
    // ADD_FAILURE marks the test as failed but does not leave the function, so the client still
    // gets its 400 and does not wait for a reply.
    ADD_FAILURE() << "the fake router got a request its protocol does not allow: "
                  << why.constData();
    return text("Bad request: " + why, 400, "text/plain");
}

HttpResponse HttpResponse::protocolBreach(const HttpRequest& request, const QString& why) {
    return protocolBreach(request.target + ": " + why.toUtf8());
}

HttpResponse HttpResponse::hang() {
    // deliver() looks at the delivery mode before it builds a reply, so status, headers and body
    // stay at their defaults here and in the next two.
    HttpResponse response;
    response.delivery = Delivery::hang;
    return response;
}

HttpResponse HttpResponse::reset() {
    HttpResponse response;
    response.delivery = Delivery::reset;
    return response;
}

HttpResponse HttpResponse::closeUnanswered() {
    HttpResponse response;
    response.delivery = Delivery::close;
    return response;
}

HttpResponse HttpResponse::garbage(QByteArray bytes) {
    HttpResponse response;
    response.raw = std::move(bytes);
    return response;
}

// Appends without replacing, so a name may occur several times, as several Set-Cookie fields need.
// The returned reference is to this object: after a chain on a temporary, return or copy the
// result within the same statement.
HttpResponse& HttpResponse::withHeader(QByteArray name, QByteArray value) {
    headers.append({std::move(name), std::move(value)});
    return *this;
}

HttpResponse& HttpResponse::withCookie(QByteArray name, QByteArray value, QByteArray attributes) {
    QByteArray field = name + '=' + value;
    if (!attributes.isEmpty())
        field += "; " + attributes;
    return withHeader("Set-Cookie", field);
}

HttpResponse& HttpResponse::after(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
}

FakeHttpServer::FakeHttpServer(Scheme scheme, QObject* parent)
    : QObject(parent),
      m_scheme(scheme),
      m_fallback([](const HttpRequest&) { return HttpResponse::notFound(); }) {
    // TLS differs only in the server class and its configuration; accepted sockets reach the code
    // below as QTcpSocket either way, since QSslSocket derives from it.
    if (scheme == Scheme::https) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(throwAwayIdentity().certificate);
        tls.setPrivateKey(throwAwayIdentity().key);
        // No certificate is asked of the client.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(tls);
        // A client that refuses the certificate just goes away; that is not the server's error.
        server->setHandshakeTimeout(5000);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // For QSslServer this signal comes when a socket is ready to be taken from the queue, after
    // its handshake; newConnection would come too early.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &FakeHttpServer::onNewConnection);
    // Port 0 lets the system pick a free port, so several fakes can run side by side; port() tells
    // which one it was.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "fake server could not listen on 127.0.0.1";
}

// Defined here because the header only forward-declares QTcpServer, and destroying the unique_ptr
// needs the complete type.
FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listenOn(const QHostAddress& address, quint16 port) {
    // A QTcpServer that is already listening refuses to listen again, so the loopback socket is
    // closed first. Failure is left to the caller's check of the result, and the fake then listens
    // nowhere.
    m_server->close();
    return m_server->listen(address, port);
}

void FakeHttpServer::route(const QByteArray& method, const QByteArray& path, Handler handler) {
    // A second route for the same method and path replaces the first.
    m_routes.insert({method, path}, std::move(handler));
}

quint16 FakeHttpServer::port() const {
    return m_server->serverPort();
}

QUrl FakeHttpServer::baseUrl() const {
    return QUrl(
        QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_scheme == Scheme::https ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(port()));
}

void FakeHttpServer::onNewConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // As children of this object the sockets are deleted by ~QObject, after it has cut the
        // connections to the lambdas below. Left with m_server, they would go during member
        // destruction, and their disconnected signal could reach maps that are already destroyed.
        socket->setParent(this);
        m_connectionNumbers.insert(socket, ++m_connections);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_connectionNumbers.remove(socket);
            // The lambda runs inside a signal of this very socket, so deletion must wait for the
            // event loop.
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket) {
    // A request may arrive in pieces; they add up here until takeRequest() finds a whole one.
    m_buffers[socket] += socket->readAll();
    // A kept-alive connection may bring the next request while this one's reply is still to
    // come; it is read when the reply has gone.
    std::optional<HttpRequest> request = takeRequest(m_buffers[socket]);
    if (!request)
        return;
    request->connection = m_connectionNumbers.value(socket);
    // Recorded before the credential check and before the observer runs, so an observer that reads
    // requests() already finds this one.
    m_requests.append(*request);
    if (m_observer)
        m_observer(*request);
    // A challenged request is not handled, so its challenge is never replaced.
    const std::optional<HttpResponse> challenged = challenge(*request);
    HttpResponse response = challenged ? *challenged : respond(*request);
    // The predicate is asked after the handler has done its work, and not at all once the count is
    // used up. Swapping before the delay is read means the replacement's own delay applies, not
    // the handler's.
    if (!challenged && m_replacementsLeft > 0 && m_replaceAfter && m_replaceAfter(*request)) {
        --m_replacementsLeft;
        response = m_replacement;
    }
    // serialise() then announces a length of 0. Raw bytes are not affected.
    if (request->method == "HEAD")
        response.body.clear();
    if (response.delay.count() > 0)
        QTimer::singleShot(response.delay, socket,
                           [this, socket, response] { deliver(socket, response); });
    else
        deliver(socket, response);
}

void FakeHttpServer::resetAfterHandling(std::function<bool(const HttpRequest&)> which,
                                        int times, HttpResponse::Delivery delivery) {
    HttpResponse reply;
    reply.delivery = delivery;
    replyAfterHandling(std::move(which), std::move(reply), times);
}

void FakeHttpServer::replyAfterHandling(std::function<bool(const HttpRequest&)> which,
                                        HttpResponse reply, int times) {
    // There is one slot for this: a new call, also through resetAfterHandling(), overwrites the
    // predicate, reply and count of the one before.
    m_replaceAfter = std::move(which);
    m_replacement = std::move(reply);
    m_replacementsLeft = times;
}

void FakeHttpServer::deliver(QTcpSocket* socket, const HttpResponse& response) {
    switch (response.delivery) {
        case HttpResponse::Delivery::hang:
            return;
        case HttpResponse::Delivery::reset: {
            // A zero linger time makes the close send RST instead of FIN.
            const linger abortive{1, 0};
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                         &abortive, sizeof abortive);
            socket->abort();
            return;
        }
        case HttpResponse::Delivery::close:
            socket->disconnectFromHost();
            return;
        case HttpResponse::Delivery::normal:
            socket->write(serialise(response, m_keepAlive));
            if (!m_keepAlive) {
                // disconnectFromHost() first lets the pending bytes of the reply go out, so
                // closing right after write() does not cut it short.
                socket->disconnectFromHost();
            } else if (m_buffers.value(socket).contains("\r\n\r\n")) {
                // The client sent its next request before this reply: serve it now.
                QTimer::singleShot(0, socket, [this, socket] { onReadyRead(socket); });
            }
            return;
    }
}

QList<HttpRequest> FakeHttpServer::requestsTo(const QByteArray& path) const {
    QList<HttpRequest> matching;
    for (const HttpRequest& request : m_requests)
        if (request.path == path)
            matching.append(request);
    return matching;
}

void FakeHttpServer::requireAuth(Auth scheme, QByteArray user, QByteArray password,
                                 QByteArray pathPrefix, QByteArray realm) {
    m_auth = AuthRule{scheme, std::move(user), std::move(password), std::move(pathPrefix),
                      std::move(realm)};
}

std::optional<HttpResponse> FakeHttpServer::challenge(const HttpRequest& request) {
    // A plain text prefix of the path, so "/a" covers "/a/b" and "/ab" alike.
    if (!m_auth || !request.path.startsWith(m_auth->pathPrefix))
        return std::nullopt;
    const QByteArray field = request.header("authorization");
    if (m_auth->scheme == Auth::basic) {
        // The whole field must match: user "admin" with password "pw" must send "Basic
        // YWRtaW46cHc=".
        if (field == "Basic " + (m_auth->user + ':' + m_auth->password).toBase64())
            return std::nullopt;
        return HttpResponse::text("unauthorized", 401, "text/plain")
            .withHeader("WWW-Authenticate", "Basic realm=\"" + m_auth->realm + '"');
    }
    if (field.startsWith("Digest ")) {
        const auto p = digestParameters(field.mid(7));
        // The qop="auth" formula: MD5 of ha1:nonce:nc:cnonce:auth:ha2, where ha1 covers user,
        // realm and password and ha2 the method and the target with its query. A changed method or
        // query therefore needs a new answer.
        const QByteArray ha1 = md5(m_auth->user + ':' + m_auth->realm + ':' + m_auth->password);
        const QByteArray ha2 = md5(request.method + ':' + request.target);
        const QByteArray expected = md5(ha1 + ':' + p.value("nonce") + ':' + p.value("nc") + ':' +
                                        p.value("cnonce") + ":auth:" + ha2);
        // The nonce must be one this server handed out. Nonces stay in the list, so a client may
        // go on using one for later requests, counting nc up; nc enters the hash but is not
        // compared with earlier ones.
        if (p.value("username") == m_auth->user && p.value("realm") == m_auth->realm &&
            p.value("uri") == request.target && p.value("qop") == "auth" &&
            m_nonces.contains(p.value("nonce")) && p.value("response") == expected)
            return std::nullopt;
    }
    const QByteArray nonce = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    m_nonces.append(nonce);
    return HttpResponse::text("unauthorized", 401, "text/plain")
        .withHeader("WWW-Authenticate", "Digest realm=\"" + m_auth->realm +
                                            "\", qop=\"auth\", nonce=\"" + nonce +
                                            "\", opaque=\"fake\", algorithm=MD5");
}

int FakeHttpServer::standsForPort() const {
    return m_standsForPort.value_or(m_scheme == Scheme::https ? 443 : 80);
}

std::unique_ptr<RouterHTTP> FakeHttpServer::client(std::optional<int> port) const {
    // RouterHTTP is told the production port, while the real one is set on the next line. That one
    // is read now, so call listenOn() before making clients, not after.
    auto http = std::make_unique<RouterHTTP>(host(), m_scheme == Scheme::https, port);
    http->connectToLoopbackPortForTests(this->port());
    return http;
}

RouterHTTPFactory routerHTTPFactory(QList<const FakeHttpServer*> servers) {
    // The lambda holds plain pointers, so the servers must outlive the factory. Their ports are
    // looked up when a client is made, so a later setStandsForPort() still counts.
    return [servers](QString host, bool secure, std::optional<int> port) {
        const int wanted = port.value_or(secure ? 443 : 80);
        auto http = std::make_unique<RouterHTTP>(host, secure, port);
        // Port 9 (discard) is closed on loopback: a client without a fake meets a refusal.
        quint16 target = 9;
        if (host != QStringLiteral("127.0.0.1")) {
            ADD_FAILURE() << "a router client was asked for host " << host.toStdString()
                          << "; tests reach routers on 127.0.0.1 only";
            http = std::make_unique<RouterHTTP>(QStringLiteral("127.0.0.1"), secure, port);
        } else {
            // Scheme and port must both match: https without a port wants 443. If two fakes match,
            // the last in the list is taken.
            for (const FakeHttpServer* server : servers)
                if ((server->scheme() == FakeHttpServer::Scheme::https) == secure &&
                    server->standsForPort() == wanted)
                    target = server->port();
        }
        http->connectToLoopbackPortForTests(target);
        return http;
    };
}

HttpResponse FakeHttpServer::respond(const HttpRequest& request) {
    // An exact method goes before "*", and "*" before the fallback. HEAD gets no help from a GET
    // route: it needs its own or a "*" one.
    const auto it = m_routes.constFind({request.method, request.path});
    if (it != m_routes.constEnd())
        return it.value()(request);
    const auto anyMethod = m_routes.constFind({QByteArray("*"), request.path});
    if (anyMethod != m_routes.constEnd())
        return anyMethod.value()(request);
    return m_fallback(request);
}

}  // namespace velmora::test
