/*
 * Turns the system's neighbour rows into the devices seen on one interface. The interface name is
 * resolved to an index first, and the whole table is then filtered by that index.
 */
#include "discovery/arptable.h"

#include "model/addresses.h"

namespace velmora {

namespace {

bool isMulticast(const QString& mac) {
    bool ok = false;
    // The lowest bit of the first octet marks a group address: "01" is multicast, "02" is not.
    const unsigned firstOctet = QStringView(mac).left(2).toUInt(&ok, 16);
    return ok && (firstOctet & 0x01);
}

}  // namespace

QList<ARPEntry> arpEntriesFromNeighbours(const QList<NeighbourRow>& rows, int interfaceIndex) {
    QList<ARPEntry> entries;
    for (const NeighbourRow& row : rows) {
        if (row.interfaceIndex != interfaceIndex ||
            row.reachability == NeighbourReachability::Unresolved || !row.linkAddress ||
            !parseIPv4(row.ip))
            continue;
        // Normalised first, because the comparisons below expect lower-case, colon-separated text.
        const std::optional<QString> mac = normalizeMAC(*row.linkAddress);
        if (!mac || isMulticast(*mac) || *mac == u"ff:ff:ff:ff:ff:ff" ||
            *mac == u"00:00:00:00:00:00")
            continue;
        entries.append({row.ip, *mac, row.reachability == NeighbourReachability::Fresh});
    }
    return entries;
}

QList<ARPEntry> readARPTable(const QString& interface) {
    const std::optional<int> index = interfaceIndex(interface);
    if (!index)
        return {};
    return arpEntriesFromNeighbours(readNeighbourTable(), *index);
}

}  // namespace velmora
