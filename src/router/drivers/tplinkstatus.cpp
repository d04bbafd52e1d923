/*
 * Reads the router's status object, through TPLinkRouter::call, for two uses: snapshot turns it
 * into a client list, and saveDiagnosticPages stores it as indented JSON. parseStatusClients does
 * the conversion without any network access, naming each client's connection from the list it
 * stands in and its wire type. Both uses send a request, so they need a signed-in session.
 */
#include "router/drivers/tplinkrouter.h"

#include "model/addresses.h"
#include "router/drivers/singlepage.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <QJsonDocument>
#include <QSet>

namespace velmora {

namespace {

const QString statusPath = QStringLiteral("admin/status?form=all");
const QString readOperation = QStringLiteral("read");

enum class ClientList { wired, wireless, guest };

// The list is asked before the type: a guest entry with type "5g" is still "Guest Wi-Fi". The type
// must arrive in lower case, as parseStatusClients passes it.
QString connectionName(ClientList list, const QString& wireType) {
    if (list == ClientList::guest)
        return QStringLiteral("Guest Wi-Fi");
    if (wireType == u"wired" || list == ClientList::wired)
        return QStringLiteral("LAN");
    // Prefixes are enough: "2.4g" and "iot_2g" both give the 2.4GHz name. A wireless entry with an
    // empty or unknown type falls through to plain "Wi-Fi".
    const auto startsWithEither = [&](const char* band, const char* iot) {
        return wireType.startsWith(QLatin1String(band)) || wireType.startsWith(QLatin1String(iot));
    };
    if (startsWithEither("2.4", "iot_2"))
        return QStringLiteral("Wi-Fi 2.4GHz");
    if (startsWithEither("5", "iot_5"))
        return QStringLiteral("Wi-Fi 5GHz");
    if (startsWithEither("6", "iot_6"))
        return QStringLiteral("Wi-Fi 6GHz");
    return QStringLiteral("Wi-Fi");
}

// The status object as the diagnostics folder keeps it. QJsonObject keeps its keys sorted, so
// the file lists them in order.
QCoro::Task<QString> statusPage(TPLinkRouter& router) {
    // The router is held by reference across this wait, so it must outlive the task.
    const QJsonObject status = co_await router.call(statusPath, readOperation);
    co_return QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Indented));
}

}  // namespace

QList<RouterClient> TPLinkRouter::parseStatusClients(const QJsonObject& status) {
    // The order matters for duplicates: a MAC in both the wired and the guest list is kept as the
    // wired client.
    static const QList<QPair<QString, ClientList>> lists = {
        {QStringLiteral("access_devices_wired"), ClientList::wired},
        {QStringLiteral("access_devices_wireless_host"), ClientList::wireless},
        {QStringLiteral("access_devices_wireless_guest"), ClientList::guest},
    };
    QList<RouterClient> clients;
    QSet<QString> seen;
    for (const auto& [member, list] : lists) {
        // None at all from a list that is missing, not an array, or holds anything but objects.
        for (const QJsonObject& entry : jsonObjects(status.value(member))) {
            // A flag reads as "1" or "0", which is no MAC.
            const std::optional<QString> text = jsonString(entry.value(QStringLiteral("macaddr")));
            const std::optional<QString> mac = text ? normalizeMAC(*text) : std::nullopt;
            // Comparing normalized addresses lets two spellings of one MAC count as the same
            // client. Entries without a valid MAC are dropped.
            if (!mac || seen.contains(*mac))
                continue;
            seen.insert(*mac);

            RouterClient client;
            client.mac = *mac;
            client.ip = jsonString(entry.value(QStringLiteral("ipaddr")));
            client.hostName = boundedName(jsonString(entry.value(QStringLiteral("hostname"))));
            // These two texts are treated as placeholders, so the client is left without a name
            // instead of showing them.
            if (client.hostName == QStringLiteral("---") ||
                client.hostName == QStringLiteral("UNKNOWN"))
                client.hostName.reset();
            const QString wireType =
                jsonString(entry.value(QStringLiteral("wire_type"))).value_or(QString()).toLower();
            client.linkID = connectionName(list, wireType);
            clients.append(client);
        }
    }
    return clients;
}

QCoro::Task<RouterSnapshot> TPLinkRouter::snapshot() {
    RouterSnapshot snapshot;
    // Taken before the request, so the time doesn't include the wait for the reply.
    snapshot.takenAt = m_clock.now();
    const QJsonObject status = co_await call(statusPath, readOperation);
    snapshot.clients = parseStatusClients(status);
    co_return snapshot;
}

QCoro::Task<int> TPLinkRouter::saveDiagnosticPages() {
    // The task is handed over without being awaited here, so a RouterError from it surfaces inside
    // saveSinglePage and becomes 0.
    return saveSinglePage(QStringLiteral("status_all.json"), statusPage(*this));
}

}  // namespace velmora
