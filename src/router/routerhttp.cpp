#include "router/routerhttp.h"

#include "router/httpauthentication.h"
#include "router/redaction.h"
#include "router/routererror.h"
#include "router/routerlog.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

const QString timedOutText = QStringLiteral("The request timed out.");
constexpr int maximumRedirects = 16;
constexpr qsizetype loggedPathLength = 90;

// Header text as bytes: Latin-1 when it fits, so values read from a reply go back unchanged.
QByteArray headerBytes(const QString& text) {
    const bool latin1 =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
    return latin1 ? text.toLatin1() : text.toUtf8();
}

void removeField(HeaderFields& fields, const QByteArray& name) {
    fields.removeIf(
        [&](const auto& field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Sets a field, replacing one of the same name in any case.
void setField(HeaderFields& fields, const QByteArray& name, const QByteArray& value) {
    removeField(fields, name);
    fields.append({name, value});
}

// The error text a router put between <IF_ERRORSTR> and </IF_ERRORSTR>, if both are there.
std::optional<QString> interfaceErrorText(const QString& body) {
    static const QString open = QStringLiteral("<IF_ERRORSTR>");
    static const QString close = QStringLiteral("</IF_ERRORSTR>");
    const qsizetype start = body.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype textStart = start + open.size();
    const qsizetype end = body.indexOf(close, textStart);
    if (end < 0)
        return std::nullopt;
    return body.mid(textStart, end - textStart);
}

QByteArray requestTarget(const QUrl& url) {
    QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    return target.isEmpty() ? QByteArray("/") : target;
}

QByteArray authority(const QUrl& url) {
    const QByteArray host =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemovePath | QUrl::RemoveQuery |
                      QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    return host.startsWith("//") ? host.mid(2) : host;
}

bool sendsABody(const QByteArray& method) {
    return method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
}

QString tooLargeSentence() {
    return QStringLiteral("The router sent a reply larger than ") +
           QString::number(RouterHTTP::maximumReplySize / (1024 * 1024)) +
           QStringLiteral(" MB; it was not read.");
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors of the connection itself (refused, reset, time-out, TLS, proxy): no usable exchange.
bool isTransportError(QNetworkReply::NetworkError error) {
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

}  // namespace

// One exchange of a request: the reply as received (no body text yet), or why there was none.
struct RouterHTTP::Hop {
    bool completed = false;
    bool tooLarge = false;
    QString failure;
    Response reply;
};

std::optional<QString> RouterHTTP::Response::headerField(const QString& name) const {
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return std::nullopt;
}

QString RouterHTTP::Response::header(const QString& name) const {
    return headerField(name).value_or(QString());
}

RouterHTTP::RouterHTTP(QString host, bool secure, std::optional<int> port, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_secure(secure), m_port(port) {
    // Router traffic goes straight to the router, never through a proxy from the environment.
    m_manager.setProxy(QNetworkProxy::NoProxy);
    m_manager.setAutoDeleteReplies(false);
}

RouterHTTP::~RouterHTTP() = default;

QString RouterHTTP::baseURL() const {
    QString url = (m_secure ? QStringLiteral("https://") : QStringLiteral("http://")) + m_host;
    if (m_port)
        url += u':' + QString::number(*m_port);
    return url;
}

void RouterHTTP::setCredential(std::optional<RouterCredential> credential) {
    m_credential = std::move(credential);
}

QMap<QString, QString> RouterHTTP::cookies() const {
    QMutexLocker locker(&m_jarLock);
    return m_jar;
}

std::optional<QString> RouterHTTP::cookie(const QString& name) const {
    QMutexLocker locker(&m_jarLock);
    const auto it = m_jar.constFind(name);
    return it == m_jar.constEnd() ? std::nullopt : std::optional<QString>(it.value());
}

void RouterHTTP::setCookie(const QString& name, const QString& value) {
    QMutexLocker locker(&m_jarLock);
    m_jar.insert(name, value);
}

void RouterHTTP::clearCookies() {
    QMutexLocker locker(&m_jarLock);
    m_jar.clear();
}

bool RouterHTTP::connectToLoopbackPortForTests(quint16 port) {
    if (!isLoopbackHost(m_host))
        return false;
    m_loopbackPort = port;
    return true;
}

std::optional<QUrl> RouterHTTP::resolve(const QString& path) const {
    const QUrl base(baseURL(), QUrl::StrictMode);
    const QUrl reference(path, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || !reference.isValid())
        return std::nullopt;
    const QUrl target = base.resolved(reference);
    // A whole address elsewhere would carry the router's cookies and credential to another host.
    if (!target.isValid() || !isRouterHost(target))
        return std::nullopt;
    return target;
}

bool RouterHTTP::isRouterHost(const QUrl& url) const {
    const QString scheme = url.scheme();
    return (scheme == u"http" || scheme == u"https") && url.host() == QUrl(baseURL()).host() &&
           !url.host().isEmpty();
}

QString RouterHTTP::cookieHeader() const {
    QStringList pairs;
    {
        QMutexLocker locker(&m_jarLock);
        for (auto it = m_jar.cbegin(); it != m_jar.cend(); ++it)
            pairs.append(it.key() + u'=' + it.value());
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs.join(QStringLiteral("; "));
}

void RouterHTTP::storeCookies(const Response& reply) {
    const QString setCookie = reply.header(QStringLiteral("Set-Cookie"));
    if (setCookie.isEmpty())
        return;
    // Expiry, Max-Age, Domain, Path and Secure are not looked at: a cookie the router sends to
    // delete one still sets its value, and no entry is ever removed here.
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(setCookie.toLatin1());
    QMutexLocker locker(&m_jarLock);
    for (const QNetworkCookie& cookie : parsed)
        m_jar.insert(QString::fromLatin1(cookie.name()), QString::fromLatin1(cookie.value()));
}

QCoro::Task<RouterHTTP::Response> RouterHTTP::get(QString path, std::chrono::milliseconds timeout) {
    co_return co_await request(RouterRequest::get(std::move(path)).timeout(timeout));
}

QCoro::Task<RouterHTTP::Response> RouterHTTP::request(RouterRequest request) {
    std::optional<QUrl> url = resolve(request.m_path);
    if (!url)
        throw RouterError::unexpected(QStringLiteral("Bad path ") + withoutSecrets(request.m_path));

    // The log names the path as it goes out, after resolution, not as the caller wrote it.
    const QString sentPath = QString::fromLatin1(requestTarget(*url));
    const bool probe = request.m_probe;
    QByteArray method = request.m_method.toLatin1();
    HeaderFields fields;
    setField(fields, "Referer", headerBytes(baseURL() + u'/'));
    std::optional<QByteArray> body = request.encodedBody();
    if (!body && sendsABody(method))
        body = QByteArray();
    if (request.m_contentType)
        setField(fields, "Content-Type", headerBytes(*request.m_contentType));
    for (const auto& [name, value] : request.m_headers)
        setField(fields, headerBytes(name), headerBytes(value));
    if (const QString cookies = cookieHeader(); !cookies.isEmpty() && !probe)
        setField(fields, "Cookie", headerBytes(cookies));

    const auto limit = std::min<std::chrono::milliseconds>(request.m_timeout, maximumTimeout);
    QElapsedTimer elapsed;
    elapsed.start();
    bool answeredChallenge = false;
    int redirects = 0;
    Hop hop;
    // A probe whose redirect leads nowhere still has the redirect itself to show.
    std::optional<std::pair<Hop, QUrl>> lastRedirect;
    for (;;) {
        const auto remaining = limit - std::chrono::milliseconds(elapsed.elapsed());
        hop = Hop{};
        hop.failure = timedOutText;
        if (remaining > std::chrono::milliseconds(0))
            hop = co_await send(method, *url, fields, body, remaining, probe);
        if (hop.tooLarge)
            throw RouterError::unexpected(tooLargeSentence());
        if (!hop.completed) {
            if (!lastRedirect)
                throw RouterError::unreachable(hop.failure);
            hop = std::move(lastRedirect->first);
            url = lastRedirect->second;
            break;
        }

        const Response& reply = hop.reply;
        if (reply.status == 401 && m_credential && !answeredChallenge && !probe) {
            const auto answer = authorizationFor(
                reply.header(QStringLiteral("WWW-Authenticate")).toLatin1(), *m_credential, method,
                requestTarget(*url), url->scheme() == u"https");
            if (answer) {
                answeredChallenge = true;
                setField(fields, "Authorization", *answer);
                continue;
            }
        }
        const QString location = reply.header(QStringLiteral("Location"));
        if (isRedirect(reply.status) && !location.isEmpty() && redirects < maximumRedirects) {
            const QUrl next = url->resolved(QUrl(location));
            const bool downgrade = url->scheme() == u"https" && next.scheme() == u"http";
            const bool webAddress = next.scheme() == u"http" || next.scheme() == u"https";
            const bool allowed =
                probe ? webAddress && !next.host().isEmpty() : isRouterHost(next) && !downgrade;
            if (next.isValid() && allowed) {
                ++redirects;
                if (probe)
                    lastRedirect.emplace(hop, *url);
                url = next;
                if (reply.status == 303 ||
                    ((reply.status == 301 || reply.status == 302) && method == "POST")) {
                    method = "GET";
                    body.reset();
                    removeField(fields, "Content-Type");
                }
                continue;
            }
        }
        break;
    }

    Response response = std::move(hop.reply);
    response.body = QString::fromUtf8(response.data);
    response.url = *url;

    QString line = request.m_method + u' ' + withoutSecrets(sentPath).left(loggedPathLength) +
                   QStringLiteral(" -> ") + QString::number(response.status) +
                   QStringLiteral(", ") + QString::number(response.data.size()) +
                   QStringLiteral(" B, ") + QString::number(elapsed.elapsed()) +
                   QStringLiteral(" ms");
    if (const auto errorText = interfaceErrorText(response.body))
        line += QStringLiteral(", ") + *errorText;
    routerLogLocked(line);

    storeCookies(response);
    co_return response;
}

// Where a connection for `url` goes: the address itself, or under the test seam the fake router
// for the router's host, and other loopback addresses as they are; none for anything else, so
// a test's probe that is redirected away never leaves the machine.
std::optional<QUrl> RouterHTTP::connectionURL(const QUrl& url) const {
    if (!m_loopbackPort)
        return url;
    if (isRouterHost(url)) {
        QUrl fake = url;
        fake.setPort(*m_loopbackPort);
        return fake;
    }
    if (isLoopbackHost(url.host()))
        return url;
    return std::nullopt;
}

QCoro::Task<RouterHTTP::Hop> RouterHTTP::send(QByteArray method, QUrl url, HeaderFields fields,
                                              std::optional<QByteArray> body,
                                              std::chrono::milliseconds limit,
                                              bool acceptAnyCertificate) {
    Hop hop;
    const std::optional<QUrl> target = connectionURL(url);
    if (!target) {
        hop.failure = QStringLiteral("Connection refused outside the test network.");
        co_return hop;
    }
    QNetworkRequest request(*target);
    // Redirects, cookies and credentials are this client's own business (see the class comment).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (m_loopbackPort)
        request.setRawHeader("Host", authority(url));
    for (const auto& [name, value] : fields)
        request.setRawHeader(name, value);
    if (body && body->isEmpty())
        request.setRawHeader("Content-Length", "0");

    // Qt knows a HEAD reply has no body only when it is asked through head().
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        method == "HEAD" ? m_manager.head(request)
        : body           ? m_manager.sendCustomRequest(request, method, *body)
                         : m_manager.sendCustomRequest(request, method));
    QNetworkReply* const raw = reply.get();
    // The router's certificate is taken as presented, for the router's own host only, and on a
    // probe, which sends nothing that needs protecting.
    if (isRouterHost(url) || acceptAnyCertificate)
        connect(raw, &QNetworkReply::sslErrors, raw,
                [raw](const QList<QSslError>& errors) { raw->ignoreSslErrors(errors); });
    bool tooLarge = false;
    connect(
        raw, &QNetworkReply::downloadProgress, raw,
        [&tooLarge, raw](qint64 received, qint64 total) {
            if (received <= maximumReplySize && total <= maximumReplySize)
                return;
            tooLarge = true;
            raw->abort();
        });
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, raw, [&timedOut, raw] {
        if (raw->isFinished())
            return;
        timedOut = true;
        raw->abort();
    });
    deadline.start(limit);
    // Resumed through a queued event, never from inside the reply's own finished signal (or its
    // abort()): whoever awaits request() may drop this client, and with it the reply, at once.
    co_await qCoro(raw, &QNetworkReply::finished);
    deadline.stop();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply that came in whole at once may never have reported its progress.
    if (tooLarge || raw->bytesAvailable() > maximumReplySize) {
        hop.tooLarge = true;
        co_return hop;
    }
    if (timedOut) {
        hop.failure = timedOutText;
        co_return hop;
    }
    if (isTransportError(raw->error()) ||
        (!status.isValid() && raw->error() != QNetworkReply::NoError)) {
        hop.failure = raw->errorString();
        co_return hop;
    }
    hop.completed = true;
    hop.reply.status = status.isValid() ? status.toInt() : 0;
    hop.reply.data = raw->readAll();
    for (const auto& [name, value] : raw->rawHeaderPairs())
        hop.reply.headers.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    co_return hop;
}

RouterHTTPFactory defaultRouterHTTPFactory() {
    return [](QString host, bool secure, std::optional<int> port) {
        return std::make_unique<RouterHTTP>(std::move(host), secure, port);
    };
}

}  // namespace velmora
