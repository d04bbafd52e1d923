/*
 * Builds one snapshot of links, clients and blocked devices from four of the gateway's data feeds.
 * snapshot() first loads the Wi-Fi feed together with its menu page, then the other three feeds
 * without a page, and parses once all four texts are in hand. The static parsers work on records
 * alone and touch no driver state; a record lacking what they need is skipped and does not fail
 * the reading. The blocked set is read last, through blockedMACs(), and a RouterError there costs
 * only that part.
 */
#include "router/drivers/zterouter.h"

#include "model/addresses.h"
#include "router/drivertoolkit.h"

#include <QMap>

namespace velmora {

namespace {

// The four feeds of a reading, in the order they are loaded.
const QString wifiView = QStringLiteral("localNetStatus");
const QString wifiFeed = QStringLiteral("wlan_status_lua.lua");
const QString cableFeed = QStringLiteral("eth_lanstatus_lua.lua");
const QString wifiDevicesFeed = QStringLiteral("accessdev_ssiddev_lua.lua");
const QString cableDevicesFeed = QStringLiteral("accessdev_landevs_lua.lua");

// Counters are plain decimal; anything else (blanks, separators, exponents) counts as 0.
std::uint64_t counter(const zte::Instance& record, const QString& parameter) {
    return decimalCounter(record.value(parameter)).value_or(0);
}

// A parameter that is missing and one that is present but empty both come out as none.
std::optional<QString> nonEmpty(const zte::Instance& record, const QString& parameter) {
    const QString value = record.value(parameter);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

}  // namespace

// One network may be spread over several records with the same "_InstID", so they are merged
// before being judged. The band sits under an instance id of its own, which the network names in
// "WLANViewName": with Band "5GHz" under id "B", a network with ESSID "Home" and view "B" becomes
// "Wi-Fi Home (5GHz)".
QList<RouterLink> ZTERouter::parseWiFiLinks(const QList<zte::Instance>& records) {
    const QString instID = QStringLiteral("_InstID");
    QMap<QString, QString> bands;
    // Ordered by instance id as text, as the links are.
    QMap<QString, zte::Instance> merged;
    for (const zte::Instance& record : records) {
        if (!record.contains(instID))
            continue;
        const QString id = record.value(instID);
        if (record.contains(QStringLiteral("Band")))
            bands.insert(id, record.value(QStringLiteral("Band")));
        // The first record of an id creates the entry; later ones add their parameters and
        // overwrite those of the same name.
        zte::Instance& entry = merged[id];
        for (auto it = record.begin(); it != record.end(); ++it)
            entry.insert(it.key(), it.value());
    }

    QList<RouterLink> links;
    // Filtering has to wait for the merge, since "Enable" and "Alias" may come in different
    // records of one id.
    for (const zte::Instance& entry : std::as_const(merged)) {
        if (entry.value(QStringLiteral("Enable")) != QLatin1String("1") ||
            !entry.contains(QStringLiteral("Alias")))
            continue;
        const QString alias = entry.value(QStringLiteral("Alias"));
        QString suffix;
        // Looked up after the whole feed was read, so a band record may come before or after its
        // network. An unknown view leaves the name without a suffix.
        if (const auto view = entry.constFind(QStringLiteral("WLANViewName"));
            view != entry.constEnd() && bands.contains(*view))
            suffix = QStringLiteral(" (") + bands.value(*view) + u')';
        // The alias stands in only when "ESSID" is missing; an empty one is kept.
        const QString network = entry.value(QStringLiteral("ESSID"), alias);
        links.append({alias, QStringLiteral("Wi-Fi ") + network + suffix, true,
                      counter(entry, QStringLiteral("TotalBytesSent")),
                      counter(entry, QStringLiteral("TotalBytesReceived"))});
    }
    return links;
}

QList<RouterLink> ZTERouter::parseCableLinks(const QList<zte::Instance>& records) {
    QList<RouterLink> links;
    for (const zte::Instance& record : records) {
        // Each record is a port by itself here, with no merging; a port that is not "Up" gives no
        // link at all.
        if (record.value(QStringLiteral("Status")) != QLatin1String("Up") ||
            !record.contains(QStringLiteral("AliasName")))
            continue;
        const QString alias = record.value(QStringLiteral("AliasName"));
        links.append({alias, QStringLiteral("Cable port ") + alias, false,
                      counter(record, QStringLiteral("BytesSent")),
                      counter(record, QStringLiteral("BytesReceived"))});
    }
    return links;
}

QList<RouterClient> ZTERouter::parseClients(const QList<zte::Instance>& records) {
    QList<RouterClient> clients;
    for (const zte::Instance& record : records) {
        const auto mac = normalizeMAC(record.value(QStringLiteral("MACAddress")));
        if (!mac)
            continue;
        RouterClient client;
        client.mac = *mac;
        client.ip = nonEmpty(record, QStringLiteral("IPAddress"));
        // This address means that the device has none, so it must not be shown as one.
        if (client.ip == QLatin1String("0.0.0.0"))
            client.ip.reset();
        client.hostName = boundedName(nonEmpty(record, QStringLiteral("HostName")));
        // The same alias is the first field of the links above, which is how a client is matched
        // to its link; "?" matches none unless a link bears that alias.
        client.linkID = record.value(QStringLiteral("AliasName"), QStringLiteral("?"));
        clients.append(client);
    }
    return clients;
}

QCoro::Task<RouterSnapshot> ZTERouter::snapshot() {
    const std::optional<QString> view = wifiView;
    const QString wifi = co_await loadData(view, wifiFeed);
    // loadData returns the text unjudged, so an ended session must be caught here, before the text
    // is parsed as if it were a feed.
    if (wifi.contains(zte::sessionTimeoutText))
        throw RouterError::unexpected(QStringLiteral("The router ended the session."));
    const QString cable = co_await loadData(std::nullopt, cableFeed);
    const QString wifiDevices = co_await loadData(std::nullopt, wifiDevicesFeed);
    const QString cableDevices = co_await loadData(std::nullopt, cableDevicesFeed);

    RouterSnapshot reading;
    reading.takenAt = m_clock.now();
    reading.clients =
        parseClients(zte::parseInstances(wifiDevices) + zte::parseInstances(cableDevices));
    reading.links =
        parseWiFiLinks(zte::parseInstances(wifi)) + parseCableLinks(zte::parseInstances(cable));
    // Only RouterError is absorbed; any other exception still ends the snapshot.
    try {
        reading.blocked = co_await blockedMACs();
    } catch (const RouterError&) {
        // The blocked set stays absent: the monitor then knows it was not read.
    }
    co_return reading;
}

}  // namespace velmora
