/*
 * Runs a router session over luci paths. signIn reads the password key, then the sign key and
 * sequence number, and whether those two are present picks the mode that call follows later. In
 * encrypted mode, encryptedPost works from the AES key, IV, hash, sign key and sequence number
 * that signIn stored, so signIn has to come first. In plain mode, plainPost sends form bodies.
 * browserPost builds each request path from m_stok, which is empty until checkLoginReply stores
 * the token and is emptied again by signOut.
 */
#include "router/drivers/tplinkrouter.h"

#include "router/drivercrypto.h"
#include "router/drivers/lucisession.h"
#include "router/drivers/tplinkprotocol.h"
#include "router/drivertoolkit.h"
#include "router/jsonreply.h"
#include "router/routererror.h"

#include <QJsonDocument>
#include <QtNumeric>

#include <chrono>

namespace velmora {

using namespace std::chrono_literals;

namespace {

// Also bounds the two key reads that open an encrypted sign-in, because they go through
// plainExchange before the mode is known.
constexpr auto plainTimeout = 15s;
constexpr auto encryptedTimeout = 20s;

// encryptedPost throws this both for a sum that overflows and for a reply that decryptReply can't
// read.
RouterError unexpectedTPLinkReply() {
    return RouterError::unexpected(QStringLiteral("Unexpected reply from the TP-Link router."));
}

}  // namespace

std::unique_ptr<RouterDriver> makeTPLinkRouter(const ProbedReply& reply,
                                               const RouterHTTPFactory& makeHTTP, Clock& clock) {
    return std::make_unique<TPLinkRouter>(makeHTTP(reply.host, reply.secure, std::nullopt), clock);
}

TPLinkRouter::TPLinkRouter(std::unique_ptr<RouterHTTP> http, Clock& clock)
    : RouterDriver(QStringLiteral("TP-Link")), m_http(std::move(http)), m_clock(clock) {}

QString TPLinkRouter::sessionPath(const QString& path) const {
    return luciSessionPath(m_stok) + u'/' + path;
}

// The web interface checks that requests come from its own pages.
RouterRequest TPLinkRouter::browserPost(const QString& path) const {
    const QString base = m_http->baseURL();
    // The token is put into the path at this moment, so m_stok must already hold its final value
    // when a request is built.
    return RouterRequest::post(sessionPath(path))
        .header(QStringLiteral("Referer"), base + QStringLiteral("/webpages/index.html"))
        .header(QStringLiteral("Origin"), base);
}

QCoro::Task<RouterHTTP::Response> TPLinkRouter::plainExchange(QString path, QString body) {
    RouterRequest request = browserPost(path);
    request.body(body).timeout(plainTimeout);
    co_return co_await m_http->request(std::move(request));
}

QCoro::Task<QJsonObject> TPLinkRouter::plainPost(QString path, QString body) {
    const RouterHTTP::Response reply = co_await plainExchange(path, body);
    co_return expectJSONObject(reply);
}

QCoro::Task<> TPLinkRouter::signIn(QString user, QString password) {
    // Cookies and token of an earlier session go first, so the key reads and the login use the
    // path without a token. If the sign-in then fails, m_stok stays empty and signOut has nothing
    // to do.
    m_http->clearCookies();
    m_stok.clear();
    const QString userName = user.isEmpty() ? QStringLiteral("admin") : user;

    const QString operationRead = QStringLiteral("operation=read");
    const QJsonObject keys =
        co_await plainPost(QStringLiteral("login?form=keys&operation=read"), operationRead);
    const std::optional<tplink::PublicKey> passwordKey =
        tplink::publicKeyIn(keys, QStringLiteral("password"));
    // Both kinds of login send the password encrypted under this key, so without it neither can be
    // tried.
    if (!passwordKey)
        throw RouterError::unexpected(
            QStringLiteral("This TP-Link router's sign-in isn't the kind Velmora knows yet."));
    const QString encryptedPassword =
        rsaEncryptHex(password.toUtf8(), passwordKey->modulus, passwordKey->exponent);

    // Firmware without the auth read (or with one we cannot use) takes the plain login. A router
    // that failed to answer it for now would refuse that login, as if the password were wrong:
    // its time-out, reset or server error is passed on, to be tried again later.
    const RouterHTTP::Response authReply =
        co_await plainExchange(QStringLiteral("login?form=auth&operation=read"), operationRead);
    rejectServerError(authReply);
    // Both stay empty when the auth reply is no JSON object. One without the other isn't enough
    // either, since encryptedPost needs the key to sign and the number to compute s.
    std::optional<tplink::PublicKey> signKey;
    std::optional<qint64> sequence;
    if (const QJsonDocument auth = QJsonDocument::fromJson(authReply.data); auth.isObject()) {
        signKey = tplink::publicKeyIn(auth.object(), QStringLiteral("key"));
        sequence = tplink::sequenceNumber(
            auth.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("seq")));
    }

    const QString login = QStringLiteral("operation=login&password=") + encryptedPassword;
    if (signKey && sequence) {
        // These fields must all be set before encryptedPost runs, because the login is itself an
        // encrypted request signed with them.
        m_mode = Mode::encrypted;
        m_signN = signKey->modulus;
        m_signE = signKey->exponent;
        m_seq = *sequence;
        // The 16 hex digits are used as text, not decoded: their 16 bytes are the AES-128 key, and
        // the IV is made the same way.
        m_aesKey = randomHexDigits(16);
        m_aesIV = randomHexDigits(16);
        // Uses userName, not user, so an empty user name is hashed as "admin".
        m_hash = md5Hex(userName + password);
        const QString confirmedLogin = login + QStringLiteral("&confirm=true");
        const QJsonObject reply =
            co_await encryptedPost(QStringLiteral("login?form=login"), confirmedLogin, true);
        checkLoginReply(reply);
    } else {
        m_mode = Mode::plain;
        const QJsonObject reply = co_await plainPost(QStringLiteral("login?form=login"), login);
        checkLoginReply(reply);
    }
}

void TPLinkRouter::checkLoginReply(const QJsonObject& reply) {
    const std::optional<QString> stok =
        jsonString(reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("stok")));
    // A token alone decides success; the error code is looked at only when there is none.
    if (stok) {
        m_stok = *stok;
        return;
    }
    // Lower-cased so that the two searches below match whatever case the router writes. A missing
    // code becomes an empty text and ends as a wrong password.
    const QString errorCode =
        jsonString(reply.value(QStringLiteral("errorcode"))).value_or(QString()).toLower();
    if (errorCode.contains(u"exceeded") || errorCode.contains(u"lock"))
        throw RouterError::lockedOut();
    throw RouterError::wrongPassword();
}

QCoro::Task<QJsonObject> TPLinkRouter::encryptedPost(QString path, QString body, bool isLogin) {
    const QByteArray key = m_aesKey.toUtf8();
    const QByteArray iv = m_aesIV.toUtf8();
    // The base64 text is what gets sent, and its length, not that of the request text or the
    // cipher bytes, goes into s. With m_seq at 1000 and 32 cipher bytes, data has 44 characters
    // and s is 1044.
    const QString data = QString::fromLatin1(aesCBC(body.toUtf8(), key, iv, true).toBase64());
    qint64 s = 0;
    // Only a router that sent a sequence number at the very end of the range gets here.
    if (qAddOverflow(m_seq, qint64(data.size()), &s))
        throw unexpectedTPLinkReply();
    const QString sign = tplink::rsaEncryptChunked(
        tplink::signText(isLogin, m_aesKey, m_aesIV, m_hash, s), m_signN, m_signE);

    RouterRequest request = browserPost(path);
    request.field(QStringLiteral("sign"), sign)
        .field(QStringLiteral("data"), data)
        .timeout(encryptedTimeout);
    const RouterHTTP::Response reply = co_await m_http->request(std::move(request));
    // Checked before decrypting, so a refusal by status is reported as such even when its body
    // isn't an encrypted reply. During login it points to the password, later to a session that
    // has ended.
    if (reply.status == 401 || reply.status == 403)
        throw isLogin ? RouterError::wrongPassword() : RouterError::sessionExpired();
    // Reads the reply with the local key and IV that encrypted the request, not with the members,
    // which a new sign-in replaces.
    std::optional<QJsonObject> clear = tplink::decryptReply(reply.data, key, iv);
    if (!clear)
        throw unexpectedTPLinkReply();
    co_return *clear;
}

QCoro::Task<QJsonObject> TPLinkRouter::call(QString path, QString operation) {
    // "admin/status?form=all" with "read" becomes "admin/status?form=all&operation=read". The "&"
    // means that a path without its own operation must already have a query.
    const QString fullPath =
        path.contains(u"operation=") ? path : path + QStringLiteral("&operation=") + operation;
    QJsonObject reply;
    // The operation is also sent in the body, as JSON text in the encrypted conversation and as a
    // form field in the plain one.
    if (m_mode == Mode::encrypted) {
        const QString body =
            QStringLiteral("{\"operation\": \"") + operation + QStringLiteral("\"}");
        reply = co_await encryptedPost(fullPath, body, false);
    } else {
        const QString body = QStringLiteral("operation=") + operation;
        reply = co_await plainPost(fullPath, body);
    }
    // A "data" that is missing or no object comes back as an empty object, so callers see no
    // entries rather than an error.
    if (jsonBool(reply.value(QStringLiteral("success"))))
        co_return reply.value(QStringLiteral("data")).toObject();
    const std::optional<QString> errorCode = jsonString(reply.value(QStringLiteral("errorcode")));
    if (errorCode.value_or(QString()).contains(u"timeout"))
        throw RouterError::sessionExpired();
    throw RouterError::unexpected(QStringLiteral("The TP-Link router refused the request (") +
                                  errorCode.value_or(QStringLiteral("no reason given")) +
                                  QStringLiteral(")."));
}

QCoro::Task<> TPLinkRouter::signOut() {
    // Without a token there is no session to close, so no request is sent.
    if (m_stok.isEmpty())
        co_return;
    try {
        co_await call(QStringLiteral("admin/system?form=logout"), QStringLiteral("write"));
    } catch (const RouterError&) {
        // The session is forgotten here whatever the router made of the logout.
    }
    // Cleared only after the logout call, whose path needs the token.
    m_stok.clear();
    m_http->clearCookies();
}

}  // namespace velmora
