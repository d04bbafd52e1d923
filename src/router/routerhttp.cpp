#include "router/routerhttp.h"

#include "router/curlsession.h"
#include "router/httpauthentication.h"
#include "router/redaction.h"
#include "router/replyhead.h"
#include "router/routererror.h"
#include "router/routerlog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutexLocker>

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

bool sendsABody(const QByteArray& method) {
    return method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
}

QString tooManyFieldsSentence() {
    return QStringLiteral("The router sent a reply with more than ") +
           QString::number(RouterHTTP::maximumReplyFields) +
           QStringLiteral(" header fields; it was not read.");
}

// The field name as a sentence may show it: its breaking characters made visible.
QString shownFieldName(const QByteArray& name) {
    QByteArray shown = name;
    shown.replace('\r', "\\r").replace('\n', "\\n").replace('\0', "\\0");
    return QString::fromLatin1(shown);
}

QString tooLargeSentence() {
    return QStringLiteral("The router sent a reply larger than ") +
           QString::number(RouterHTTP::maximumReplySize / (1024 * 1024)) +
           QStringLiteral(" MB; it was not read.");
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

// One exchange of a request: the reply as received (no body text yet), or why there was none.
struct RouterHTTP::Hop {
    bool completed = false;
    bool tooLarge = false;
    bool tooManyFields = false;
    // The client was dropped while the request ran.
    bool cancelled = false;
    // The request went out before the failure: the router may have acted on it.
    bool sent = false;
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
    : QObject(parent),
      m_host(std::move(host)),
      m_secure(secure),
      m_port(port),
      m_transport(std::make_unique<CurlSession>()) {}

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
    // No entry is ever removed here, not even by a cookie the router sends to delete one.
    const QMap<QString, QString> cookies = replyCookies(reply.header(QStringLiteral("Set-Cookie")));
    QMutexLocker locker(&m_jarLock);
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        m_jar.insert(it.key(), it.value());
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
    // What the platform's network access used to add: some routers' pages refuse a client that
    // names no browser.
    setField(fields, "User-Agent", "Mozilla/5.0");
    setField(fields, "Accept-Language", "en-US,*");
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
    for (const auto& [name, value] : fields)
        if (breaksAHeaderLine(name) || breaksAHeaderLine(value))
            throw RouterError::unexpected(QStringLiteral("Bad header field ") +
                                          shownFieldName(name));

    const auto limit = std::min<std::chrono::milliseconds>(request.m_timeout, maximumTimeout);
    QElapsedTimer elapsed;
    elapsed.start();
    bool answeredChallenge = false;
    int redirects = 0;
    Hop hop;
    // Whether anything of this call reached the router.
    bool sent = false;
    // A probe whose redirect leads nowhere still has the redirect itself to show.
    std::optional<std::pair<Hop, QUrl>> lastRedirect;
    for (;;) {
        const auto remaining = limit - std::chrono::milliseconds(elapsed.elapsed());
        hop = Hop{};
        hop.failure = timedOutText;
        if (remaining > std::chrono::milliseconds(0))
            hop = co_await send(method, *url, fields, body, remaining);
        sent = sent || hop.sent || hop.completed;
        if (hop.tooLarge)
            throw RouterError::unexpected(tooLargeSentence());
        if (hop.tooManyFields)
            throw RouterError::unexpected(tooManyFieldsSentence());
        if (!hop.completed) {
            // A dropped client is gone: no earlier redirect is shown for it.
            if (!lastRedirect || hop.cancelled) {
                // The router may have acted on a request that went out: the log says so, in
                // the words the user is given.
                if (sent)
                    routerLogLocked(request.m_method + u' ' +
                                    withoutSecrets(sentPath).left(loggedPathLength) +
                                    QStringLiteral(" -> unreachable, ") +
                                    QString::number(elapsed.elapsed()) + QStringLiteral(" ms, ") +
                                    hop.failure);
                throw RouterError::unreachable(hop.failure);
            }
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

// Where a connection for `url` goes under the test seam: the fake router for the router's host
// (the address itself unchanged), other loopback addresses as they are; anything else is refused,
// so a test's probe that is redirected away never leaves the machine.
std::optional<std::optional<quint16>> RouterHTTP::loopbackPortFor(const QUrl& url) const {
    if (!m_loopbackPort)
        return std::optional<quint16>();
    if (isRouterHost(url))
        return m_loopbackPort;
    if (isLoopbackHost(url.host()))
        return std::optional<quint16>();
    return std::nullopt;
}

QCoro::Task<RouterHTTP::Hop> RouterHTTP::send(QByteArray method, QUrl url, HeaderFields fields,
                                              std::optional<QByteArray> body,
                                              std::chrono::milliseconds limit) {
    Hop hop;
    const std::optional<std::optional<quint16>> loopbackPort = loopbackPortFor(url);
    if (!loopbackPort) {
        hop.failure = QStringLiteral("Connection refused outside the test network.");
        co_return hop;
    }
    WireRequest wire;
    wire.method = method;
    wire.url = url.toEncoded();
    wire.loopbackPort = *loopbackPort;
    wire.fields = std::move(fields);
    wire.body = std::move(body);
    wire.limit = limit;
    // The router's certificate is taken as presented, for the router's own host only; any other
    // host, a probe's redirect target too, is verified against the system's authorities and its
    // name: what it serves would otherwise decide the router's family and scheme.
    wire.acceptCertificate = isRouterHost(url);
    // Anything but a read may change the router: it goes on a connection of its own, never one
    // the router may have closed while it stood idle, and never twice. A read that met such a
    // connection goes out once more.
    const bool read = method == "GET" || method == "HEAD";
    wire.freshConnection = !read;
    wire.mayRepeat = read;
    wire.maximumReplySize = maximumReplySize;
    wire.maximumHeaderFields = maximumReplyFields;

    WireReply reply = co_await m_transport->exchange(std::move(wire));
    hop.sent = reply.sent;
    switch (reply.outcome) {
        case WireReply::Outcome::tooLarge:
            hop.tooLarge = true;
            co_return hop;
        case WireReply::Outcome::tooManyFields:
            hop.tooManyFields = true;
            co_return hop;
        case WireReply::Outcome::cancelled:
            hop.cancelled = true;
            hop.failure = reply.failure;
            co_return hop;
        case WireReply::Outcome::timedOut:
            hop.failure = timedOutText;
            co_return hop;
        case WireReply::Outcome::failed:
            hop.failure = reply.failure;
            co_return hop;
        case WireReply::Outcome::replied:
            break;
    }
    hop.completed = true;
    hop.reply.status = reply.status;
    hop.reply.data = std::move(reply.data);
    // Repeated fields become one, as the platform's network access gave them.
    hop.reply.headers = mergeReplyFields(reply.headers);
    co_return hop;
}

RouterHTTPFactory defaultRouterHTTPFactory() {
    return [](QString host, bool secure, std::optional<int> port) {
        return std::make_unique<RouterHTTP>(std::move(host), secure, port);
    };
}

}  // namespace velmora
