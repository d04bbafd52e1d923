/*
 * Reads the clients of a MikroTik router over its REST interface. Requests go through restCall(),
 * which adds the stored credential and has judgeReply() turn the answer into JSON or an exception.
 * A snapshot reads the DHCP leases, then the Wi-Fi registrations, and merges the two by normalized
 * MAC before adding the blocked set. Only the leases are essential: failures reported by the
 * router or the JSON parser in the other reads leave the snapshot standing. signIn() must run
 * first so that m_authHeader is filled.
 */
#include "router/drivers/mikrotikrouter.h"

#include "model/addresses.h"
#include "router/diagnosticpages.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>

namespace velmora {

using namespace std::chrono_literals;

namespace {

constexpr auto restTimeout = 15s;

// Written without a leading slash, since restCall() puts "/rest/" in front; saveDiagnosticPages()
// also uses these paths as page names.
const QString leasesPath = QStringLiteral("ip/dhcp-server/lease");
const QString wifiRegistrationsPath = QStringLiteral("interface/wifi/registration-table");
const QString wirelessRegistrationsPath = QStringLiteral("interface/wireless/registration-table");

// The key to read: `preferred` whenever the row has it, whatever its value. An empty
// "active-mac-address" means the lease has no active MAC, not that the configured one applies.
const char* keyPresentOr(const QJsonObject& row, const char* preferred, const char* otherwise) {
    return row.contains(QLatin1String(preferred)) ? preferred : otherwise;
}

// Splits a "bytes" pair such as "1200,300" into 1200 downloaded and 300 uploaded.
std::optional<RouterDeviceUsage> usageOf(const std::optional<QString>& bytes) {
    if (!bytes)
        return std::nullopt;
    const QStringList pieces = bytes->split(u',', Qt::SkipEmptyParts);
    // Empty pieces were dropped in the split, so "1200," leaves one piece and gives no usage
    // rather than half of one.
    if (pieces.size() != 2)
        return std::nullopt;
    RouterDeviceUsage usage;
    usage.downloaded = unsignedDecimal(pieces[0]);
    usage.uploaded = unsignedDecimal(pieces[1]);
    return usage;
}

// What a Wi-Fi row adds to a client: the link name and, when its "bytes" field is a pair, the
// traffic.
struct Registration {
    QString link;
    std::optional<RouterDeviceUsage> usage;
};

}  // namespace

// The clock is held by reference and must outlive the driver; the HTTP object is owned.
MikroTikRouter::MikroTikRouter(std::unique_ptr<RouterHTTP> http, Clock& clock)
    : RouterDriver(QStringLiteral("MikroTik")), m_http(std::move(http)), m_clock(clock) {}

std::optional<QString> MikroTikRouter::field(const QJsonObject& row, const char* name) {
    return jsonString(row.value(QLatin1String(name)));
}

// Method, path and body are taken by value, so the coroutine owns them whatever happens to the
// caller's copies while it is suspended.
QCoro::Task<QJsonValue> MikroTikRouter::restCall(QString method, QString path,
                                                 std::optional<QJsonObject> body) {
    RouterRequest request =
        RouterRequest::withMethod(method, QStringLiteral("/rest/") + path).timeout(restTimeout);
    if (body)
        request.data(QJsonDocument(*body).toJson(QJsonDocument::Compact),
                     QStringLiteral("application/json"));
    if (!m_authHeader.isEmpty())
        request.header(QStringLiteral("Authorization"), m_authHeader);
    const RouterHTTP::Response reply = co_await m_http->request(std::move(request));
    co_return judgeReply(reply);
}

// Checks 404 and 401 before the general range test, which would otherwise report both as plain
// refusals.
QJsonValue MikroTikRouter::judgeReply(const RouterHTTP::Response& reply) {
    if (reply.status == 404)
        throw RouterError::unexpected(
            QStringLiteral("This MikroTik doesn't offer the REST interface (RouterOS 7 with the "
                           "www service is needed)."));
    if (reply.status == 401)
        throw RouterError::wrongPassword();
    if (reply.status < 200 || reply.status > 299) {
        // The router's own "detail" text is used if the body has one; a 400 without it reads "The
        // MikroTik refused the request: HTTP 400."
        const QJsonDocument refusal = QJsonDocument::fromJson(reply.data);
        const auto detail = refusal.isObject()
                                ? jsonString(refusal.object().value(QStringLiteral("detail")))
                                : std::nullopt;
        throw RouterError::unexpected(QStringLiteral("The MikroTik refused the request: ") +
                                      detail.value_or(QStringLiteral("HTTP %1").arg(reply.status)) +
                                      u'.');
    }
    // A success may have no body, as with status 204, and the JSON parser would report empty data
    // as an error.
    if (reply.data.isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.data, &error);
    // Not the type thrown for the refusals above: callers that want to carry on after a bad reply
    // catch both.
    if (error.error != QJsonParseError::NoError)
        throw RouterJSONError(error);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QCoro::Task<> MikroTikRouter::signIn(QString user, QString password) {
    // Must be set before the request below, which is what puts the credential to the test. The
    // identity it returns is not used.
    m_authHeader = QStringLiteral("Basic ") +
                   QString::fromLatin1((user + u':' + password).toUtf8().toBase64());
    co_await restCall(QStringLiteral("GET"), QStringLiteral("system/identity"));
}

QCoro::Task<> MikroTikRouter::signOut() {
    m_authHeader.clear();
    co_return;
}

QCoro::Task<int> MikroTikRouter::saveDiagnosticPages() {
    // Cleared once before the loop, so the pages saved in one run stay together.
    resetDiagnosticsFolder();
    int saved = 0;
    for (const QString& path : {leasesPath, wifiRegistrationsPath, wirelessRegistrationsPath}) {
        // Each path has its own try, so a router lacking one of the Wi-Fi tables still gets its
        // other pages saved; the count covers only those written.
        try {
            const QJsonValue reply = co_await restCall(QStringLiteral("GET"), path);
            const QJsonDocument page =
                reply.isArray() ? QJsonDocument(reply.toArray()) : QJsonDocument(reply.toObject());
            saveDiagnosticPage(path + QStringLiteral(".json"),
                               QString::fromUtf8(page.toJson(QJsonDocument::Indented)));
            ++saved;
        } catch (const RouterError&) {
        } catch (const RouterJSONError&) {
        }
    }
    co_return saved;
}

QCoro::Task<QList<QJsonObject>> MikroTikRouter::registrations() {
    // RouterOS 7.13 and later keep Wi-Fi clients in "wifi", older packages in "wireless".
    try {
        const QJsonValue wifi = co_await restCall(QStringLiteral("GET"), wifiRegistrationsPath);
        // An empty "wifi" table is not taken as the answer, because the clients may be in the
        // older table; only a list with rows ends the search here.
        if (const auto rows = rowsOf(wifi); rows && !rows->isEmpty())
            co_return *rows;
    } catch (const RouterError&) {
    } catch (const RouterJSONError&) {
    }
    try {
        const QJsonValue wireless =
            co_await restCall(QStringLiteral("GET"), wirelessRegistrationsPath);
        co_return rowsOf(wireless).value_or(QList<QJsonObject>());
    } catch (const RouterError&) {
    } catch (const RouterJSONError&) {
    }
    // Reached when the second read fails as well. The caller then builds its clients from the
    // leases alone.
    co_return QList<QJsonObject>();
}

QCoro::Task<RouterSnapshot> MikroTikRouter::snapshot() {
    RouterSnapshot reading;
    reading.takenAt = m_clock.now();
    // Outside any try: without the leases the whole snapshot fails.
    const QJsonValue leases = co_await restCall(QStringLiteral("GET"), leasesPath);
    const QList<QJsonObject> wifiClients = co_await registrations();
    reading.clients = mergeClients(rowsOf(leases).value_or(QList<QJsonObject>()), wifiClients);
    // On failure `blocked` stays unset instead of becoming an empty set, which would claim that
    // nothing is blocked.
    try {
        reading.blocked = co_await blockedMACs();
    } catch (const RouterError&) {
    } catch (const RouterJSONError&) {
    }
    co_return reading;
}

// None means the reply is not a list of objects, which differs from an empty list; ownBlockRules()
// relies on that difference. A single item of another kind rejects the whole reply, so no caller
// works with part of a list.
std::optional<QList<QJsonObject>> MikroTikRouter::rowsOf(const QJsonValue& reply) {
    if (!reply.isArray())
        return std::nullopt;
    QList<QJsonObject> rows;
    for (const QJsonValue& item : reply.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        rows.append(item.toObject());
    }
    return rows;
}

// Clients with a bound lease come first, in lease order, followed by Wi-Fi devices that have none.
// Each MAC appears once.
QList<RouterClient> MikroTikRouter::mergeClients(const QList<QJsonObject>& leases,
                                                 const QList<QJsonObject>& registrations) {
    QMap<QString, Registration> wifi;
    // QMap sorts by key, so the order in which the router listed the devices is kept separately.
    QStringList wifiOrder;
    for (const QJsonObject& row : registrations) {
        const auto mac = normalizeMAC(field(row, "mac-address").value_or(QString()));
        if (!mac)
            continue;
        // With no interface name the trailing space is trimmed, leaving "Wi-Fi".
        const QString link = trimSpacesAndTabs(QStringLiteral("Wi-Fi ") +
                                               field(row, "interface").value_or(QString()))
                                 .toString();
        if (!wifi.contains(*mac))
            wifiOrder.append(*mac);
        // A later row for the same MAC replaces the link and usage, while the device keeps its
        // first place in the order.
        wifi.insert(*mac, Registration{link, usageOf(field(row, "bytes"))});
    }

    QList<RouterClient> clients;
    QSet<QString> leased;
    for (const QJsonObject& row : leases) {
        if (field(row, "status") != u"bound")
            continue;
        const auto mac = normalizeMAC(
            field(row, keyPresentOr(row, "active-mac-address", "mac-address")).value_or(QString()));
        if (!mac || leased.contains(*mac))
            continue;
        // Only bound leases with a usable MAC get this far, so an expired lease can't keep a Wi-Fi
        // device out of the second loop.
        leased.insert(*mac);
        RouterClient client;
        client.mac = *mac;
        client.ip = field(row, keyPresentOr(row, "active-address", "address"));
        // A comment set on the lease takes precedence over the name the device gave itself.
        client.hostName = field(row, "comment");
        if (!client.hostName)
            client.hostName = field(row, "host-name");
        client.hostName = boundedName(std::move(client.hostName));
        const auto registration = wifi.constFind(*mac);
        // A leased device missing from the registrations is taken to be on cable, and its usage
        // stays unset.
        client.linkID = registration != wifi.cend() ? registration->link : QStringLiteral("LAN");
        if (registration != wifi.cend())
            client.usage = registration->usage;
        clients.append(std::move(client));
    }
    for (const QString& mac : wifiOrder) {
        if (leased.contains(mac))
            continue;
        // operator[] would insert an empty entry for an unknown key, but every MAC in wifiOrder
        // was put into the map above.
        const Registration& registration = wifi[mac];
        // Without a bound lease there is no address or name to give. The values are positional and
        // must follow the member order of RouterClient.
        clients.append(RouterClient{mac, std::nullopt, std::nullopt, registration.link,
                                    registration.usage, std::nullopt});
    }
    return clients;
}

}  // namespace velmora
