/*
 * Reads the devices known to a Linksys router through its JSON calls and turns them into clients.
 * Requests go through jnapCall(), which adds the stored credential and hands the reply to
 * jnapOutput(), where a refusal becomes an exception. signIn() has to come first for the calls to
 * carry a credential, which they share through m_auth until signOut() clears it. The snapshot and
 * the diagnostic page both ask for the same device list; the snapshot passes it on through
 * parseDevices() and parseDevice().
 */
#include "router/drivers/linksysrouter.h"

#include "model/addresses.h"
#include "router/drivers/singlepage.h"
#include "router/drivertoolkit.h"
#include "router/jsonreply.h"
#include "router/routererror.h"

#include <QJsonDocument>

#include <chrono>

namespace velmora {

namespace {

using namespace std::chrono_literals;

constexpr auto callTimeout = 15s;

const QString devicesAction = QStringLiteral("devicelist/GetDevices");

// A name or MAC field as text: a string as it is, a number in decimal; empty for anything else.
QString textOf(const QJsonValue& value) {
    // jsonString() would read a JSON true as "1", so booleans are turned away before it is asked.
    if (!value.isString() && !value.isDouble())
        return {};
    return jsonString(value).value_or(QString());
}

// Prefers the "userDeviceName" property over the device's "friendlyName".
std::optional<QString> hostName(const QJsonObject& device) {
    for (const QJsonObject& property : jsonObjects(device.value(QLatin1String("properties")))) {
        if (textOf(property.value(QLatin1String("name"))) != QLatin1String("userDeviceName"))
            continue;
        if (auto name = jsonString(property.value(QLatin1String("value"))))
            return name;
        // Only the first property of that name counts; if its value can't be read as text, the
        // friendly name is used.
        break;
    }
    return jsonString(device.value(QLatin1String("friendlyName")));
}

// Finds the interface whose MAC is the client's and names the link after its type. `mac` must
// already be normalized, since the known MACs are normalized before the comparison.
QString linkID(const QJsonObject& device, const QString& mac) {
    for (const QJsonObject& known : jsonObjects(device.value(QLatin1String("knownInterfaces")))) {
        const QString knownMAC = textOf(known.value(QLatin1String("macAddress")));
        if (knownMAC.isEmpty() || normalizeMAC(knownMAC) != mac)
            continue;
        const auto type = jsonString(known.value(QLatin1String("interfaceType")));
        // The first matching interface decides, whatever the case of its type; a missing or
        // different type counts as cable.
        return type && type->toLower() == QLatin1String("wireless") ? QStringLiteral("Wi-Fi")
                                                                    : QStringLiteral("LAN");
    }
    return QStringLiteral("LAN");
}

}  // namespace

const QString LinksysRouter::actionNamespace = QStringLiteral("http://linksys.com/jnap/");

// Takes ownership of the HTTP object but keeps only a reference to the clock, which must outlive
// the driver.
LinksysRouter::LinksysRouter(std::unique_ptr<RouterHTTP> http, Clock& clock)
    : RouterDriver(QStringLiteral("Linksys")), m_http(std::move(http)), m_clock(clock) {}

QJsonObject LinksysRouter::jnapOutput(const QString& action, const RouterHTTP::Response& reply) {
    const QJsonObject object = expectJSONObject(reply);
    const std::optional<QString> result = jsonString(object.value(QLatin1String("result")));
    if (result == QStringLiteral("_ErrorUnauthorized"))
        throw RouterError::wrongPassword();
    // A missing "result" also differs from "OK" and ends up here, reported as "nothing".
    if (result != QStringLiteral("OK"))
        throw RouterError::unexpected(QStringLiteral("The Linksys router answered ") +
                                      result.value_or(QStringLiteral("nothing")) +
                                      QStringLiteral(" to ") + action + u'.');
    return object.value(QLatin1String("output")).toObject();
}

// The action is taken by value because it is needed again after the co_await, when a caller's
// temporary could be gone.
QCoro::Task<QJsonObject> LinksysRouter::jnapCall(QString action) {
    RouterRequest request = RouterRequest::post(QStringLiteral("/JNAP/"))
                                .data(QByteArrayLiteral("{}"), QStringLiteral("application/json"))
                                .header(QStringLiteral("X-JNAP-Action"), actionNamespace + action)
                                .timeout(callTimeout);
    // Without a credential the header is left out altogether rather than sent empty.
    if (!m_auth.isEmpty())
        request.header(QStringLiteral("X-JNAP-Authorization"), m_auth);
    const RouterHTTP::Response reply = co_await m_http->request(std::move(request));
    co_return jnapOutput(action, reply);
}

QCoro::Task<> LinksysRouter::signIn(QString user, QString password) {
    const QString name = user.isEmpty() ? QStringLiteral("admin") : user;
    // Set before the call below, because jnapCall() reads it to build the header that the router
    // checks. The pair is encoded as UTF-8 before Base64, so non-ASCII passwords keep their
    // characters.
    m_auth = QStringLiteral("Basic ") +
             QString::fromLatin1((name + u':' + password).toUtf8().toBase64());
    co_await jnapCall(QStringLiteral("core/CheckAdminPassword"));
}

QCoro::Task<> LinksysRouter::signOut() {
    m_auth.clear();
    co_return;
}

// Formats the parsed "output" object rather than the raw reply, so a refused call throws here and
// yields no page.
QCoro::Task<QString> LinksysRouter::devicesPage() {
    const QJsonObject output = co_await jnapCall(devicesAction);
    co_return QString::fromUtf8(QJsonDocument(output).toJson(QJsonDocument::Indented));
}

QCoro::Task<int> LinksysRouter::saveDiagnosticPages() {
    return saveSinglePage(QStringLiteral("GetDevices.json"), devicesPage());
}

QCoro::Task<RouterSnapshot> LinksysRouter::snapshot() {
    RouterSnapshot snapshot;
    // Taken before the request, so the time marks the start of the reading, not the arrival of the
    // reply.
    snapshot.takenAt = m_clock.now();
    const QJsonObject output = co_await jnapCall(devicesAction);
    snapshot.clients = parseDevices(output);
    co_return snapshot;
}

QList<RouterClient> LinksysRouter::parseDevices(const QJsonObject& output) {
    QList<RouterClient> clients;
    for (const QJsonObject& device : jsonObjects(output.value(QLatin1String("devices"))))
        if (std::optional<RouterClient> client = parseDevice(device))
            clients.append(std::move(*client));
    return clients;
}

std::optional<RouterClient> LinksysRouter::parseDevice(const QJsonObject& device) {
    // The router lists itself; true, 1 and "1" all read as "1".
    if (jsonString(device.value(QLatin1String("isAuthority"))) == QStringLiteral("1"))
        return std::nullopt;
    // A device without a connection yields no client, and of several connections only the first
    // supplies the MAC and IP.
    const QList<QJsonObject> connections = jsonObjects(device.value(QLatin1String("connections")));
    if (connections.isEmpty())
        return std::nullopt;
    const QJsonObject& connection = connections.first();
    const std::optional<QString> macText =
        jsonString(connection.value(QLatin1String("macAddress")));
    const std::optional<QString> mac = macText ? normalizeMAC(*macText) : std::nullopt;
    if (!mac)
        return std::nullopt;
    RouterClient client;
    client.mac = *mac;
    client.ip = jsonString(connection.value(QLatin1String("ipAddress")));
    client.hostName = boundedName(hostName(device));
    // Gets the normalized MAC, the form linkID() compares with.
    client.linkID = linkID(device, *mac);
    return client;
}

}  // namespace velmora
