/*
 * Holds the login session of a ZTE gateway and the requests the other operations build on. signIn
 * fetches a session token and a login token, posts the password's digest with them and keeps the
 * session token for the logout. send gives every request here the same timeout, and loadData uses
 * it to open a menu page, when one is asked for, before fetching a feed. Feeds are returned as
 * received, so callers must look for an ended session in the text themselves.
 */
#include "router/drivers/zterouter.h"

#include "router/drivercrypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace velmora {

namespace {

const QString loginEntryPath = QStringLiteral("/?_type=loginData&_tag=login_entry");
const QString loginTokenPath = QStringLiteral("/?_type=loginData&_tag=login_token");
const QString logoutPath = QStringLiteral("/?_type=loginData&_tag=logout_entry");

// A "loginData" reply, which must be a JSON object.
QJsonObject loginObject(const RouterHTTP::Response& reply) {
    const QJsonDocument document = QJsonDocument::fromJson(reply.data);
    if (!document.isObject())
        throw RouterError::unexpected(QStringLiteral("Unexpected reply from the router."));
    return document.object();
}

// "lockingTime" when it holds a whole number of seconds from 1 up.
std::optional<std::int64_t> lockingTime(const QJsonObject& reply) {
    const QJsonValue value = reply.value(QStringLiteral("lockingTime"));
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    // Keeps the cast below in range, as a 64-bit integer ends near 9.22e18. 60 passes, while 0 and
    // 1.5 give nothing, and so does the text "60" in the check above.
    if (seconds < 1 || std::trunc(seconds) != seconds || seconds >= 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

void failIfLockedOut(const QJsonObject& reply) {
    if (const auto seconds = lockingTime(reply))
        throw RouterError::lockedOut(*seconds);
}

// Some firmwares say 1 where others say true.
bool acceptsLogin(const QJsonObject& reply) {
    const QJsonValue refresh = reply.value(QStringLiteral("login_need_refresh"));
    return refresh == QJsonValue(true) || (refresh.isDouble() && refresh.toDouble() == 1);
}

// The login token: the reply's text without its tags, trimmed.
QString loginToken(const QString& body) {
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    // Works on a copy, as remove changes the string in place. A body of nothing but tags gives an
    // empty token, which signIn refuses.
    return QString(body).remove(tag).trimmed();
}

}  // namespace

ZTERouter::ZTERouter(std::unique_ptr<RouterHTTP> http, Clock& clock)
    : RouterDriver(QStringLiteral("ZTE")), m_http(std::move(http)), m_clock(clock) {}

QCoro::Task<RouterHTTP::Response> ZTERouter::send(RouterRequest request) {
    co_return co_await m_http->request(std::move(request).timeout(requestTimeout));
}

QCoro::Task<> ZTERouter::signIn(QString user, QString password) {
    // State of an earlier session goes first, so a login that fails at any later step leaves the
    // driver signed out and signOut sends nothing.
    m_isLoggedIn = false;
    m_postToken.clear();
    m_http->clearCookies();

    co_await send(RouterRequest::get(QStringLiteral("/")));

    const RouterHTTP::Response entry = co_await send(RouterRequest::get(loginEntryPath));
    const QJsonObject entryObject = loginObject(entry);
    // A lockout stops the login here, before the password's digest is sent.
    failIfLockedOut(entryObject);
    m_sessionToken = entryObject.value(QStringLiteral("sess_token")).toString();

    const RouterHTTP::Response tokenReply = co_await send(RouterRequest::get(loginTokenPath));
    const QString token = loginToken(tokenReply.body);
    if (token.isEmpty())
        throw RouterError::unexpected(QStringLiteral("The router didn't return a login token."));

    // The token follows the password with no separator: "abc" and "123" are hashed as "abc123".
    const QString hash = sha256Hex(password + token);
    RouterRequest login = RouterRequest::post(loginEntryPath);
    login.field(QStringLiteral("Password"), hash)
        .field(QStringLiteral("Username"), user)
        .field(QStringLiteral("_sessionTOKEN"), m_sessionToken)
        .field(QStringLiteral("action"), QStringLiteral("login"));
    const RouterHTTP::Response reply = co_await send(std::move(login));

    const QJsonObject answer = loginObject(reply);
    // The reply may bring a new session token, which signOut will have to send; without one, the
    // token from the login entry stays in use.
    if (const QJsonValue next = answer.value(QStringLiteral("sess_token")); next.isString())
        m_sessionToken = next.toString();
    if (acceptsLogin(answer)) {
        m_isLoggedIn = true;
        co_return;
    }
    // Checked before the message, so a refusal that also locks the user out is reported with its
    // waiting time and not as a wrong password.
    failIfLockedOut(answer);
    if (const QString message = answer.value(QStringLiteral("loginErrMsg")).toString();
        !message.isEmpty())
        throw RouterError::wrongPassword(message);
    throw RouterError::wrongPassword();
}

QCoro::Task<> ZTERouter::signOut() {
    if (!m_isLoggedIn)
        co_return;
    RouterRequest logout = RouterRequest::post(logoutPath);
    logout.field(QStringLiteral("IF_LogOff"), QStringLiteral("1"))
        .field(QStringLiteral("_sessionTOKEN"), m_sessionToken);
    try {
        co_await send(std::move(logout));
    } catch (const RouterError&) {
        // The session ends on the gateway's side anyway.
    }
    m_isLoggedIn = false;
}

QString ZTERouter::menuPagePath(const QString& view) {
    return QStringLiteral("/?_type=menuView&_tag=") + view + QStringLiteral("&Menu3Location=0");
}

QCoro::Task<QString> ZTERouter::loadData(std::optional<QString> view, QString data) {
    // The view's body is dropped, but an error while opening it ends the load before the feed is
    // requested.
    if (view)
        co_await send(RouterRequest::get(menuPagePath(*view)));
    // The time in milliseconds makes the address differ from that of earlier loads, so a cached
    // reply isn't taken for a new one.
    const QString feed = QStringLiteral("/?_type=menuData&_tag=") + data + QStringLiteral("&_=") +
                         QString::number(m_clock.now().toMSecsSinceEpoch());
    const RouterHTTP::Response reply = co_await send(RouterRequest::get(feed));
    co_return reply.body;
}

}  // namespace velmora
