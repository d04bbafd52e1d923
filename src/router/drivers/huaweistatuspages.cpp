// The status pages of a Huawei gateway read into clients and links: the LAN device list, the
// Wi-Fi page and the Ethernet page.

#include "router/drivers/huaweirouter.h"

#include "model/addresses.h"
#include "router/drivertoolkit.h"

#include <QMap>

#include <cstdint>
#include <initializer_list>
#include <limits>

namespace velmora {

namespace {

// The ceiling the additions and shifts below stop at, so an oversized total stays at the top
// instead of wrapping round to a small one.
constexpr std::uint64_t largestCounter = std::numeric_limits<std::uint64_t>::max();

// An unsigned decimal counter with an optional "+"; anything else, or a value beyond 64 bits,
// counts as 0.
std::uint64_t counter(const QString& text) {
    return decimalCounter(text).value_or(0);
}

// Tests the room left before adding, because unsigned addition wraps silently: with b = 1 and a at
// the maximum, a exceeds the maximum less 1, so the maximum comes back instead of 0.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > largestCounter - b ? largestCounter : a + b;
}

// low + high × 2^32, the two halves of a counter the gateway splits; clamped to 64 bits.
std::uint64_t splitCounter(const QString& low, const QString& high) {
    const std::uint64_t highHalf = counter(high);
    // A high half above 4294967295 would lose its top bits in the shift, so it is clamped first.
    const std::uint64_t shifted =
        highHalf > (largestCounter >> 32) ? largestCounter : highHalf << 32;
    // The low half is not held to 32 bits, so this sum can overflow as well. Low "5" and high "1"
    // give 4294967296 + 5 = 4294967301.
    return saturatingAdd(counter(low), shifted);
}

// The ASCII digits right after the first `marker` in an object path ("...WLANConfiguration.1.").
std::optional<QString> indexAfter(QLatin1String marker, const QString& path) {
    const qsizetype found = path.indexOf(marker);
    if (found < 0)
        return std::nullopt;
    const qsizetype start = found + marker.size();
    qsizetype end = start;
    // Compared with ASCII bounds because QChar::isDigit() would also take digits of other scripts.
    while (end < path.size() && path[end] >= u'0' && path[end] <= u'9')
        ++end;
    // A marker with no digit after it is no index, rather than an empty one that would match other
    // empty ones.
    if (end == start)
        return std::nullopt;
    return path.mid(start, end - start);
}

// The key that joins a network's stWlan record to its stPacketInfo counters; it stays text, as it
// also goes into the link's id.
std::optional<QString> wlanIndex(const QString& path) {
    return indexAfter(QLatin1String("WLANConfiguration."), path);
}

QString bandSuffix(const QString& radioPath) {
    if (radioPath.endsWith(QLatin1String("Radio.2")))
        return QStringLiteral(" (5GHz)");
    if (radioPath.endsWith(QLatin1String("Radio.1")))
        return QStringLiteral(" (2.4GHz)");
    return {};
}

// The text, unless it is one of the gateway's ways of writing "nothing".
std::optional<QString> present(const QString& text, std::initializer_list<const char*> nothing) {
    for (const char* empty : nothing)
        if (text == QLatin1String(empty))
            return std::nullopt;
    return text;
}

}  // namespace

// Turns the online entries into clients, one per normalized MAC, in page order. The first usable
// entry for a MAC wins.
QList<RouterClient> HuaweiRouter::parseClients(const QString& page) {
    QList<RouterClient> clients;
    QSet<QString> seen;
    for (const QStringList& entry : userDeviceEntries(page)) {
        if (entry.size() < 10 || entry[6].toLower() != u"online")
            continue;
        const std::optional<QString> mac = normalizeMAC(entry[2]);
        if (!mac || seen.contains(*mac))
            continue;
        // Marked only after the online check, so an offline entry can't hide a later online one
        // for the same MAC.
        seen.insert(*mac);
        RouterClient client;
        client.mac = *mac;
        client.ip = present(entry[1], {"", "--", "0.0.0.0"});
        // Kept exactly as the page writes it: snapshot() passes these ids to parseCablePorts(),
        // which compares them with "LAN" plus the port number.
        client.linkID = entry[3];
        client.hostName = boundedName(present(entry[9], {"", "--"}));
        clients.append(client);
    }
    return clients;
}

QList<RouterLink> HuaweiRouter::parseWiFiLinks(const QString& page) {
    // First pass: counters by network index, to be looked up while the networks are read below. A
    // repeated index replaces the earlier counters.
    QMap<QString, QPair<std::uint64_t, std::uint64_t>> counters;
    for (const QStringList& info : constructorArguments(QStringLiteral("stPacketInfo"), page)) {
        if (info.size() < 4)
            continue;
        if (const auto index = wlanIndex(info[0]))
            counters.insert(*index, {counter(info[1]), counter(info[3])});
    }
    QList<RouterLink> links;
    QSet<QString> listed;
    for (const QStringList& wlan : constructorArguments(QStringLiteral("stWlan"), page)) {
        // Index 14 is read below, so shorter records are skipped, as are those whose second field
        // isn't exactly "1".
        if (wlan.size() < 15 || wlan[1] != u"1")
            continue;
        const std::optional<QString> index = wlanIndex(wlan[0]);
        if (!index || listed.contains(*index))
            continue;
        listed.insert(*index);
        // A network without a counter record gets a pair of zeros and is still listed.
        const auto traffic = counters.value(*index);
        RouterLink link;
        link.id = QStringLiteral("SSID") + *index;
        link.name = QStringLiteral("Wi-Fi ") + wlan[3] + bandSuffix(wlan[14]);
        link.isWiFi = true;
        link.bytesToDevices = traffic.first;
        link.bytesFromDevices = traffic.second;
        links.append(link);
    }
    sortLinksByID(links);
    return links;
}

QList<RouterLink> HuaweiRouter::parseCablePorts(const QString& page, const QSet<QString>& linkIDs) {
    QList<RouterLink> links;
    QSet<QString> considered;
    for (const QStringList& stats : constructorArguments(QStringLiteral("LANStats"), page)) {
        if (stats.size() < 13)
            continue;
        const std::optional<QString> port = indexAfter(QLatin1String("LANPort."), stats[0]);
        if (!port || considered.contains(*port))
            continue;
        // Marked before the idle test below, so the first full record settles a port even when it
        // is then left out.
        considered.insert(*port);
        RouterLink link;
        link.id = QStringLiteral("LAN") + *port;
        link.name = QStringLiteral("Cable port ") + link.id;
        // Two split counters per direction, each low half first. Fields 3 to 6 reading "10", "1",
        // "20", "0" give 4294967306 + 20 = 4294967326.
        link.bytesToDevices =
            saturatingAdd(splitCounter(stats[3], stats[4]), splitCounter(stats[5], stats[6]));
        link.bytesFromDevices =
            saturatingAdd(splitCounter(stats[9], stats[10]), splitCounter(stats[11], stats[12]));
        // An idle port is shown only while a device is on it.
        if (link.bytesToDevices != 0 || link.bytesFromDevices != 0 || linkIDs.contains(link.id))
            links.append(link);
    }
    sortLinksByID(links);
    return links;
}

}  // namespace velmora
