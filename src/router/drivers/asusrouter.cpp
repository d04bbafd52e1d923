/*
 * Signs in to an ASUS router, reads its clients, traffic counters and blocked devices, and signs
 * out. Sign-in posts the credentials and keeps the returned token as a cookie in `m_http`, which
 * the later requests share, so it has to come before the queries. Queries go through appGet(),
 * whose JSON object is handed to static parsers that touch no driver state. Those parsers leave
 * out entries they can't read, so one odd entry shrinks a reading but does not stop it.
 */
#include "router/drivers/asusrouter.h"

#include "model/addresses.h"
#include "router/drivers/singlepage.h"
#include "router/drivertoolkit.h"
#include "router/jsonreply.h"
#include "router/routererror.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace velmora {

using namespace std::chrono_literals;

namespace {

constexpr auto appTimeout = 15s;
constexpr auto pageTimeout = 10s;

RouterRequest withAppHeader(RouterRequest request) {
    return std::move(request).header(QStringLiteral("User-Agent"), ASUSRouter::appUserAgent);
}

// A missing "isWL" counts as "0", and that or any other value outside "1" to "4" gives "LAN": "4"
// is "WL 6GHz", "5" is "LAN".
QString bandLabel(const std::optional<QString>& isWL) {
    const QString band = isWL.value_or(QStringLiteral("0"));
    if (band == u"1")
        return QStringLiteral("WL 2.4GHz");
    if (band == u"2")
        return QStringLiteral("WL 5GHz");
    if (band == u"3")
        return QStringLiteral("WL 5GHz-2");
    if (band == u"4")
        return QStringLiteral("WL 6GHz");
    return QStringLiteral("LAN");
}

// "remaining_lock_time": a decimal integer with an optional sign, nothing else.
std::optional<std::int64_t> lockSeconds(const std::optional<QString>& text) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!text || !integer.match(*text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong seconds = text->toLongLong(&ok);
    // A number too large for 64 bits passes the pattern but fails the conversion; `ok` then turns
    // it into none.
    return ok ? std::optional<std::int64_t>(seconds) : std::nullopt;
}

// Stricter than Qt's base-16 conversion, which takes a "0x" prefix of its own: without this check
// "0x0x1F" would read as 31. Empty text is refused, so a bare "0x" is no number.
bool isHexDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// The start page, fetched without the app's header.
QCoro::Task<QString> homePage(RouterHTTP& http) {
    RouterRequest home = RouterRequest::get(QStringLiteral("/")).timeout(pageTimeout);
    const RouterHTTP::Response reply = co_await http.request(std::move(home));
    co_return reply.body;
}

}  // namespace

// The driver owns the HTTP object but only refers to the clock, which must outlive it.
ASUSRouter::ASUSRouter(std::unique_ptr<RouterHTTP> http, Clock& clock)
    : RouterDriver(QStringLiteral("ASUS")), m_http(std::move(http)), m_clock(clock) {}

QCoro::Task<> ASUSRouter::signIn(QString user, QString password) {
    // Cookies are cleared first so that a token from an earlier session is not sent with the new
    // sign-in.
    m_http->clearCookies();
    const QByteArray credentials = (user + u':' + password).toUtf8().toBase64();
    RouterRequest login = withAppHeader(
        RouterRequest::post(QStringLiteral("/login.cgi"))
            .body(QStringLiteral("login_authorization=") + QString::fromLatin1(credentials))
            .timeout(appTimeout));
    const RouterHTTP::Response reply = co_await m_http->request(std::move(login));
    // signInToken() runs before setCookie() and throws on a refusal, so a failed sign-in stores no
    // token.
    m_http->setCookie(QStringLiteral("asus_token"), signInToken(reply));
}

QString ASUSRouter::signInToken(const RouterHTTP::Response& reply) {
    const QJsonObject answer = expectJSONObject(reply);
    const QJsonValue token = answer.value(QStringLiteral("asus_token"));
    // A non-empty token decides the matter before the error status is looked at; an empty one
    // counts as none.
    if (token.isString() && !token.toString().isEmpty())
        return token.toString();
    const auto status = jsonString(answer.value(QStringLiteral("error_status")));
    // Status 7 or 10 means a lockout, with the seconds left when they can be read: "90" gives 90,
    // "soon" gives none. Any other JSON object without a token, even one lacking a status, is
    // reported as a wrong password.
    if (status == u"7" || status == u"10")
        throw RouterError::lockedOut(
            lockSeconds(jsonString(answer.value(QStringLiteral("remaining_lock_time")))));
    throw RouterError::wrongPassword();
}

QCoro::Task<> ASUSRouter::signOut() {
    RouterRequest logout =
        withAppHeader(RouterRequest::get(QStringLiteral("/Logout.asp")).timeout(pageTimeout));
    try {
        co_await m_http->request(std::move(logout));
    } catch (const RouterError&) {
        // The session dies on the router's side in time; ours is forgotten below either way.
    }
    m_http->clearCookies();
}

QCoro::Task<int> ASUSRouter::saveDiagnosticPages() {
    co_return co_await saveHomePage(*m_http);
}

QCoro::Task<QJsonObject> ASUSRouter::appGet(QString hook) {
    RouterRequest query = withAppHeader(RouterRequest::post(QStringLiteral("/appGet.cgi"))
                                            .body(QStringLiteral("hook=") + hook)
                                            .timeout(appTimeout));
    const RouterHTTP::Response reply = co_await m_http->request(std::move(query));
    co_return expectJSONObject(reply);
}

QCoro::Task<RouterSnapshot> ASUSRouter::snapshot() {
    RouterSnapshot reading;
    reading.takenAt = m_clock.now();
    // This query stands outside the try blocks: without the client list there is no reading, and
    // its error reaches the caller.
    const QJsonObject clients = co_await appGet(QStringLiteral("get_clientlist()"));
    reading.clients = parseClientList(clients);
    try {
        const QJsonObject netdev = co_await appGet(QStringLiteral("netdev(appobj)"));
        reading.links = parseNetdev(netdev);
    } catch (const RouterError&) {
        // The counters are a bonus: a reading without them is still a reading.
    }
    try {
        reading.blocked = co_await blockedMACs();
    } catch (const RouterError&) {
        // Absent, not empty: an unread list must not look like one that blocks nobody.
    }
    co_return reading;
}

QList<RouterClient> ASUSRouter::parseClientList(const QJsonObject& reply) {
    // A missing or non-object "get_clientlist" turns into an empty object and so into an empty
    // list, not an error.
    const QJsonObject list = reply.value(QStringLiteral("get_clientlist")).toObject();
    QList<RouterClient> clients;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (auto client = parseClientEntry(it.key(), it.value()))
            clients.append(std::move(*client));
    std::stable_sort(clients.begin(), clients.end(),
                     [](const RouterClient& a, const RouterClient& b) { return a.mac < b.mac; });
    return clients;
}

std::optional<RouterClient> ASUSRouter::parseClientEntry(const QString& key,
                                                         const QJsonValue& value) {
    // The list also holds bookkeeping keys whose values are no client objects.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject entry = value.toObject();
    // The entry's key stands in for the MAC only when "mac" gives no text; a "mac" that has text
    // but does not normalise drops the entry.
    const auto mac = normalizeMAC(jsonString(entry.value(QStringLiteral("mac"))).value_or(key));
    if (!mac || !jsonBool(entry.value(QStringLiteral("isOnline"))))
        return std::nullopt;
    RouterClient client;
    client.mac = *mac;
    client.hostName = jsonString(entry.value(QStringLiteral("nickName")));
    if (!client.hostName)
        client.hostName = jsonString(entry.value(QStringLiteral("name")));
    client.hostName = boundedName(std::move(client.hostName));
    client.linkID = bandLabel(jsonString(entry.value(QStringLiteral("isWL"))));
    client.ip = jsonString(entry.value(QStringLiteral("ip")));
    return client;
}

QList<RouterLink> ASUSRouter::parseNetdev(const QJsonObject& reply) {
    const QJsonObject netdev = reply.value(QStringLiteral("netdev")).toObject();
    const auto rx = parseCounter(QStringLiteral("INTERNET_rx"), netdev);
    const auto tx = parseCounter(QStringLiteral("INTERNET_tx"), netdev);
    if (!rx || !tx)
        return {};
    return {RouterLink{QStringLiteral("WAN"), QStringLiteral("Internet connection (all devices)"),
                       false, *rx, *tx}};
}

std::optional<std::uint64_t> ASUSRouter::parseCounter(const QString& key,
                                                      const QJsonObject& object) {
    const auto text = jsonString(object.value(key));
    if (!text)
        return std::nullopt;
    // Only a lower-case "0x" marks hexadecimal; "0X1F" is no number at all.
    if (text->startsWith(QStringLiteral("0x"))) {
        // "0x1F" leaves "1F" and gives 31. A value past 64 bits, such as "0x1" followed by sixteen
        // zeros, clears `ok` and gives none instead of a wrapped number.
        const QStringView digits = QStringView(*text).mid(2);
        if (!isHexDigits(digits))
            return std::nullopt;
        bool ok = false;
        const qulonglong value = digits.toULongLong(&ok, 16);
        return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
    }
    return unsignedDecimal(*text);
}

// This is no coroutine itself: it hands the page's task on and returns the saving one. `http` is
// held by reference across the wait, so it must outlive the returned task.
QCoro::Task<int> saveHomePage(RouterHTTP& http) {
    return saveSinglePage(QStringLiteral("home.html"), homePage(http));
}

}  // namespace velmora
