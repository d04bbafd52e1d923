/*
 * Reads clients and Wi-Fi counters from an OpenWrt router by JSON-RPC. Each request goes through
 * ubusCall, which puts the current session into the call and hands the reply to judgeReply, where
 * it becomes either a data object or a RouterError. signIn replaces the null session in m_session
 * with the one the router grants, and signOut puts the null session back. A snapshot needs the
 * leases, while host hints and network devices only add to it. Static parsers turn the JSON into
 * clients and links and touch no driver state.
 */
#include "router/drivers/openwrtrouter.h"

#include "model/addresses.h"
#include "router/diagnosticpages.h"
#include "router/drivertoolkit.h"
#include "router/jsonreply.h"
#include "router/routererror.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <cmath>

namespace velmora {

using namespace std::chrono_literals;

namespace {

// Applies to each call separately, so a snapshot with its three calls can take up to three times
// as long.
constexpr auto ubusTimeout = 15s;
// ubus's status for a call its ACLs do not allow; for a login, the wrong password.
constexpr qint64 permissionDenied = 6;

const QString luciRPC = QStringLiteral("luci-rpc");
const QString getDHCPLeases = QStringLiteral("getDHCPLeases");
const QString getHostHints = QStringLiteral("getHostHints");
const QString getNetworkDevices = QStringLiteral("getNetworkDevices");

// Accepts whole JSON numbers only: 6 gives 6, while 6.5 and the string "6" give none. The bound of
// 1e15 lies below 2^53, so the double holds the integer exactly and the cast cannot overflow.
std::optional<qint64> integerStatus(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 1e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// A missing or unreadable counter becomes 0, so one bad value does not drop the whole link.
std::uint64_t counter(const QJsonObject& stats, const char* name) {
    const auto text = jsonString(stats.value(QLatin1String(name)));
    return text ? counterValue(*text).value_or(0) : 0;
}

}  // namespace

OpenWrtRouter::OpenWrtRouter(std::unique_ptr<RouterHTTP> http, Clock& clock)
    : RouterDriver(QStringLiteral("OpenWrt")), m_http(std::move(http)), m_clock(clock) {}

QCoro::Task<QJsonObject> OpenWrtRouter::ubusCall(QString object, QString method,
                                                 QJsonObject arguments) {
    // Incremented before use, so each call carries an id of its own.
    ++m_callID;
    // The order inside params is fixed: session, object, method, arguments. The session is copied
    // in before the request is sent, so a later change of m_session does not affect a call under
    // way.
    const QJsonObject call{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), static_cast<qint64>(m_callID)},
        {QStringLiteral("method"), QStringLiteral("call")},
        {QStringLiteral("params"), QJsonArray{m_session, object, method, arguments}},
    };
    RouterRequest request = RouterRequest::post(QStringLiteral("/ubus"))
                                .data(QJsonDocument(call).toJson(QJsonDocument::Compact),
                                      QStringLiteral("application/json"))
                                .timeout(ubusTimeout);
    const RouterHTTP::Response reply = co_await m_http->request(std::move(request));
    co_return judgeReply(reply, object, method);
}

QJsonObject OpenWrtRouter::judgeReply(const RouterHTTP::Response& reply, const QString& object,
                                      const QString& method) {
    // Checked before the body is parsed, since a web server's 404 page need not be JSON and would
    // hide the useful message.
    if (reply.status == 404)
        throw RouterError::unexpected(
            QStringLiteral("This router doesn't offer the ubus interface (OpenWrt with "
                           "uhttpd-mod-ubus is needed)."));
    const QJsonObject answer = expectJSONObject(reply);
    const QString call = object + u'.' + method;

    if (const QJsonValue error = answer.value(QStringLiteral("error")); error.isObject()) {
        const QJsonObject details = error.toObject();
        // Code -32002 is reported as an expired session, apart from other refusals, which carry
        // the router's message or the word "error" when there is none.
        if (jsonString(details.value(QStringLiteral("code"))) == u"-32002")
            throw RouterError::sessionExpired();
        throw RouterError::unexpected(
            QStringLiteral("OpenWrt refused ") + call + QStringLiteral(": ") +
            jsonString(details.value(QStringLiteral("message"))).value_or(QStringLiteral("error")) +
            u'.');
    }
    // A result is an array of a status and, optionally, data. A missing result or one of another
    // type turns into an empty array, which has no status and is rejected below.
    const QJsonArray result = answer.value(QStringLiteral("result")).toArray();
    const auto status = result.isEmpty() ? std::nullopt : integerStatus(result.first());
    if (!status)
        throw RouterError::unexpected(QStringLiteral("Unexpected reply from OpenWrt."));
    // [0, {...}] returns the object and [0] returns an empty one, so a call without data is still
    // a success.
    if (*status == 0)
        return result.size() > 1 ? result.at(1).toObject() : QJsonObject();
    // The same status 6 means two things: from the "session" object it is a wrong password, from
    // another object such as "luci-rpc" it is a missing right of the signed-in user.
    if (*status == permissionDenied && object == u"session")
        throw RouterError::wrongPassword();
    if (*status == permissionDenied)
        throw RouterError::unexpected(QStringLiteral("OpenWrt didn't allow ") + call +
                                      QStringLiteral(" for this user."));
    // The status is filled in before the call's name is appended, so a "%" in that name is never
    // taken for a placeholder.
    throw RouterError::unexpected(QStringLiteral("OpenWrt answered error %1 to ").arg(*status) +
                                  call + u'.');
}

QCoro::Task<> OpenWrtRouter::signIn(QString user, QString password) {
    // The login has to go out under the null session. Resetting first also means that a failed
    // login leaves no earlier session behind.
    m_session = nullSession;
    const QJsonObject credentials{
        {QStringLiteral("username"), user.isEmpty() ? QStringLiteral("root") : user},
        {QStringLiteral("password"), password},
    };
    const QJsonObject data =
        co_await ubusCall(QStringLiteral("session"), QStringLiteral("login"), credentials);
    const auto session = jsonString(data.value(QStringLiteral("ubus_rpc_session")));
    // Status 0 without a session id is treated as a failed login too, because later calls would
    // have nothing to sign themselves with.
    if (!session)
        throw RouterError::wrongPassword();
    m_session = *session;
}

QCoro::Task<> OpenWrtRouter::signOut() {
    try {
        co_await ubusCall(QStringLiteral("session"), QStringLiteral("destroy"), QJsonObject());
    } catch (const RouterError&) {
        // The session times out on the router by itself; ours is forgotten below either way.
    }
    // Must come after the call above, which needs the old session in its params to destroy it.
    m_session = nullSession;
}

QCoro::Task<int> OpenWrtRouter::saveDiagnosticPages() {
    resetDiagnosticsFolder();
    int saved = 0;
    // Each method has its own try, so one refused call does not stop the others; the count covers
    // only the pages saved.
    for (const QString& method : {getDHCPLeases, getHostHints, getNetworkDevices}) {
        try {
            const QJsonObject data = co_await ubusCall(luciRPC, method, QJsonObject());
            // The file holds the data part, parsed and written out again with indentation, not the
            // raw reply with its JSON-RPC wrapping.
            saveDiagnosticPage(
                method + QStringLiteral(".json"),
                QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Indented)));
            ++saved;
        } catch (const RouterError&) {
        }
    }
    co_return saved;
}

QCoro::Task<RouterSnapshot> OpenWrtRouter::snapshot() {
    RouterSnapshot reading;
    reading.takenAt = m_clock.now();
    // Not guarded like the two calls below: without leases there is no client list, so the error
    // goes to the caller.
    const QJsonObject leases = co_await ubusCall(luciRPC, getDHCPLeases, QJsonObject());
    QJsonObject hints;
    try {
        hints = co_await ubusCall(luciRPC, getHostHints, QJsonObject());
    } catch (const RouterError&) {
        // Names from the hints are a bonus: the leases alone still list the clients.
    }
    reading.clients = parseDHCPLeases(leases, hints);
    try {
        const QJsonObject devices = co_await ubusCall(luciRPC, getNetworkDevices, QJsonObject());
        reading.links = parseNetworkDevices(devices);
    } catch (const RouterError&) {
        // A reading without counters is still a reading.
    }
    co_return reading;
}

// Entries are judged at two levels: one that is no object voids the whole list, while an object
// without a usable MAC is merely left out.
QList<RouterClient> OpenWrtRouter::parseDHCPLeases(const QJsonObject& leases,
                                                   const QJsonObject& hints) {
    const QJsonArray list = leases.value(QStringLiteral("dhcp_leases")).toArray();
    QList<RouterClient> clients;
    // Runs as a pass of its own before any parsing, so a malformed list never gives a partial
    // result.
    for (const QJsonValue& lease : list)
        if (!lease.isObject())
            return {};
    for (const QJsonValue& lease : list)
        if (auto client = parseLease(lease.toObject(), hints))
            clients.append(std::move(*client));
    return clients;
}

std::optional<RouterClient> OpenWrtRouter::parseLease(const QJsonObject& lease,
                                                      const QJsonObject& hints) {
    const auto macText = jsonString(lease.value(QStringLiteral("macaddr")));
    const auto mac = macText ? normalizeMAC(*macText) : std::nullopt;
    if (!mac)
        return std::nullopt;
    QJsonObject hint;
    for (auto it = hints.begin(); it != hints.end(); ++it) {
        // Keys are normalised because their spelling may differ from the lease's. `mac` holds a
        // value here, so a key that is no MAC gives none and cannot match; the first match wins.
        if (normalizeMAC(it.key()) == mac) {
            hint = it.value().toObject();
            break;
        }
    }
    RouterClient client;
    client.mac = *mac;
    client.ip = jsonString(lease.value(QStringLiteral("ipaddr")));
    client.hostName = jsonString(lease.value(QStringLiteral("hostname")));
    // The lease's own name takes precedence; the hint fills in only when the lease has none.
    if (!client.hostName)
        client.hostName = jsonString(hint.value(QStringLiteral("name")));
    client.hostName = boundedName(std::move(client.hostName));
    // None of the fields read here tells how a client is connected, so each one gets "LAN", Wi-Fi
    // clients included.
    client.linkID = QStringLiteral("LAN");
    return client;
}

QList<RouterLink> OpenWrtRouter::parseNetworkDevices(const QJsonObject& devices) {
    QList<RouterLink> links;
    for (auto it = devices.begin(); it != devices.end(); ++it)
        if (auto link = parseNetworkDevice(it.key(), it.value()))
            links.append(std::move(*link));
    // Sorting gives a stable order that does not depend on how the reply was arranged.
    sortLinksByID(links);
    return links;
}

std::optional<RouterLink> OpenWrtRouter::parseNetworkDevice(const QString& name,
                                                            const QJsonValue& value) {
    // A value that is no object becomes an empty one, which has no "wireless" field to show.
    const QJsonObject device = value.toObject();
    if (!jsonBool(device.value(QStringLiteral("wireless"))))
        return std::nullopt;
    // Only a device that has an "up" field can be dropped for it; one without the field is kept.
    if (device.contains(QStringLiteral("up")) && !jsonBool(device.value(QStringLiteral("up"))))
        return std::nullopt;
    const QJsonObject stats = device.value(QStringLiteral("stats")).toObject();
    // The sent bytes come before the received ones. Both are plain integers, so swapping them
    // would compile without complaint. A device "wlan0" gets the id "wlan0" and the label "Wi-Fi
    // wlan0".
    return RouterLink{name, QStringLiteral("Wi-Fi ") + name, true, counter(stats, "tx_bytes"),
                      counter(stats, "rx_bytes")};
}

}  // namespace velmora
