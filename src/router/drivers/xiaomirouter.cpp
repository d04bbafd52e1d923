/*
 * Signs in to a Xiaomi router through its web interface and carries the token of that login in the
 * path of later calls. signIn reads the login page for its challenge, posts a proof of the
 * password under a fresh nonce and stores the returned token in m_token. sessionPath puts that
 * token into the address of the interface calls, the diagnostic pages and the logout, so signIn
 * has to succeed before them. signOut clears the token, and an empty one stands for no session.
 */
#include "router/drivers/xiaomirouter.h"

#include "router/diagnosticpages.h"
#include "router/drivers/lucisession.h"
#include "router/drivers/xiaomiprotocol.h"
#include "router/drivertoolkit.h"
#include "router/jsonreply.h"
#include "router/routererror.h"

#include <QRandomGenerator>

#include <chrono>

namespace velmora {

using namespace std::chrono_literals;

namespace {

constexpr auto pageTimeout = 10s;
constexpr auto callTimeout = 15s;

// A fresh nonce for each login, from the system's secure random source.
QString loginNonce(const QDateTime& now) {
    // The upper limit of bounded is exclusive: each byte falls in 0 to 255 and the last number in
    // 1000 to 9999, so it has four digits.
    QRandomGenerator* random = QRandomGenerator::system();
    QByteArray device(6, '\0');
    for (char& byte : device)
        byte = char(random->bounded(256));
    return xiaomi::nonce(device, now.toSecsSinceEpoch(), int(random->bounded(1000, 10000)));
}

}  // namespace

std::unique_ptr<RouterDriver> makeXiaomiRouter(const ProbedReply& reply,
                                               const RouterHTTPFactory& makeHTTP, Clock& clock) {
    return std::make_unique<XiaomiRouter>(makeHTTP(reply.host, false, std::nullopt), clock);
}

XiaomiRouter::XiaomiRouter(std::unique_ptr<RouterHTTP> http, Clock& clock)
    : RouterDriver(QStringLiteral("Xiaomi")), m_http(std::move(http)), m_clock(clock) {}

QString XiaomiRouter::sessionPath(const QString& tail) const {
    // The tail comes without a leading slash, as one is added here: with the token abc,
    // "web/logout" becomes "/cgi-bin/luci/;stok=abc/web/logout".
    return luciSessionPath(m_token) + u'/' + tail;
}

QCoro::Task<> XiaomiRouter::signIn(QString user, QString password) {
    QString loginPage;
    try {
        const RouterHTTP::Response page =
            co_await m_http->get(QStringLiteral("/cgi-bin/luci/web"), pageTimeout);
        loginPage = page.body;
    } catch (const RouterError&) {
        // Without the page the built-in key and SHA-1 still sign in to most of these routers.
    }
    const xiaomi::LoginChallenge challenge =
        xiaomi::loginChallenge(loginPage, xiaomi::builtInKey());
    // One nonce serves both the proof and the form field. The router needs it to work out the same
    // digest, so a second one drawn for the form would not match the proof.
    const QString nonce = loginNonce(m_clock.now());

    RouterRequest login = RouterRequest::post(QStringLiteral("/cgi-bin/luci/api/xqsystem/login"));
    login.field(QStringLiteral("username"), user.isEmpty() ? QStringLiteral("admin") : user)
        .field(QStringLiteral("password"), xiaomi::passwordProof(password, nonce, challenge))
        .field(QStringLiteral("logtype"), QStringLiteral("2"))
        .field(QStringLiteral("nonce"), nonce)
        .timeout(callTimeout);
    const RouterHTTP::Response reply = co_await m_http->request(std::move(login));
    const QJsonObject object = expectJSONObject(reply);
    const std::optional<QString> token = jsonString(object.value(QStringLiteral("token")));
    // A reply without a code or without a token counts as a refusal too, so m_token is replaced
    // only after a login the router confirmed.
    if (jsonString(object.value(QStringLiteral("code"))) != QStringLiteral("0") || !token)
        throw RouterError::wrongPassword(jsonString(object.value(QStringLiteral("msg"))));
    m_token = *token;
}

QCoro::Task<> XiaomiRouter::signOut() {
    if (m_token.isEmpty())
        co_return;
    try {
        const QString logout = sessionPath(QStringLiteral("web/logout"));
        co_await m_http->get(logout, pageTimeout);
    } catch (const RouterError&) {
        // The session is forgotten here whatever the router made of the logout.
    }
    m_token.clear();
}

QCoro::Task<QJsonObject> XiaomiRouter::apiGet(QString name) {
    const QString path = sessionPath(QStringLiteral("api/") + name);
    const RouterHTTP::Response reply = co_await m_http->get(path, callTimeout);
    QJsonObject object = expectJSONObject(reply);
    if (jsonString(object.value(QStringLiteral("code"))) == QStringLiteral("401"))
        throw RouterError::sessionExpired();
    co_return object;
}

QCoro::Task<int> XiaomiRouter::saveDiagnosticPages() {
    resetDiagnosticsFolder();
    // A local list, not a static one: g++ 12 at -O2 miscompiles a loop that walks static
    // storage across co_await.
    const QStringList pages = {QStringLiteral("misystem/devicelist"),
                               QStringLiteral("misystem/status")};
    int saved = 0;
    for (const QString& page : pages) {
        try {
            const QString path = sessionPath(QStringLiteral("api/") + page);
            const RouterHTTP::Response reply = co_await m_http->get(path, pageTimeout);
            // The body is kept as it came, without the JSON and code checks of apiGet, so an error
            // object is saved and counted as well.
            saveDiagnosticPage(page + QStringLiteral(".json"), reply.body);
            ++saved;
        } catch (const RouterError&) {
            // A page that did not come is left out of the folder.
        }
    }
    co_return saved;
}

}  // namespace velmora
