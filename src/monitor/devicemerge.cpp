/*
 * Merges the findings of one scan into the stored history of a network. presentDevices decides
 * which MACs are there, and mergeFindings then completes that map from the router's reading, moves
 * old records to new MACs, refreshes the present devices and counts misses for the rest. Name
 * lookups are a separate pass: namesDue picks the addresses, and applyNames or applyLateHostNames
 * stores what came back. The functions keep no state between calls; what must last from scan to
 * scan is in the history's devices.
 */
#include "monitor/devicemerge.h"

#include "discovery/privatemac.h"
#include "model/addresses.h"
#include "monitor/monitortexts.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Measured per device from lastNameLookup. A changed address is due sooner, because
// updatePresentDevice clears that time.
constexpr std::chrono::seconds nameLookupInterval{1800};

bool isThisComputersMAC(const LocalNetwork& network, const QString& mac) {
    return network.macAddress && *network.macAddress == mac;
}

std::optional<QString> bonjourName(const QHash<QString, BonjourInfo>& bonjour, const QString& ip) {
    const auto it = bonjour.constFind(ip);
    return it == bonjour.constEnd() ? std::nullopt : it->friendlyName;
}

// A reading taken by this scan's own poll may carry a time after `now`; it counts as fresh.
bool isFresh(const RouterSnapshot& snapshot, const QDateTime& now) {
    // The limit itself is already stale: a reading 599 s old is used, one exactly 600 s old is
    // not.
    return snapshot.takenAt.msecsTo(now) <
           std::chrono::milliseconds(routerReadingLifetime).count();
}

// Adds to `present` the clients that the neighbour table missed, and returns the reading's clients
// by MAC, so that mergeFindings can also give link and usage to devices found both ways. A missing
// or stale reading adds nothing and returns an empty map.
QMap<QString, RouterClient> addRouterClients(const NetworkHistory& history, PresentDevices& present,
                                             const MergeInputs& inputs) {
    QMap<QString, RouterClient> clients;
    const auto& snapshot = *inputs.routerSnapshot;
    if (!snapshot || !isFresh(*snapshot, inputs.now))
        return clients;
    for (const RouterClient& client : snapshot->clients) {
        // The gateway gets neither presence nor router details from its own client list.
        if (inputs.gatewayMAC && client.mac == *inputs.gatewayMAC)
            continue;
        clients.insert(client.mac, client);
        if (present.contains(client.mac))
            continue;
        // The router's address counts only inside the subnet; otherwise the last stored one is
        // used, and a MAC without a record keeps the empty text.
        QString address;
        if (client.ip && isInSubnet(*client.ip, inputs.network))
            address = *client.ip;
        else if (const auto stored = history.devices.constFind(client.mac);
                 stored != history.devices.constEnd())
            address = stored->ip;
        present.insert(client.mac, address);
    }
    return clients;
}

// Moves the history of a device to the MAC it uses now. The matched records are removed as they
// are merged, so a later MAC in the same scan cannot claim them again.
void carryIdentitiesOver(NetworkHistory& history, const PresentDevices& present,
                         const MergeInputs& inputs) {
    for (auto entry = present.cbegin(); entry != present.cend(); ++entry) {
        const QString& mac = entry.key();
        const bool isThisMac = isThisComputersMAC(inputs.network, mac);
        const auto stored = history.devices.constFind(mac);
        const bool isKnown = stored != history.devices.constEnd();
        // A known MAC already has its identity. This computer is the exception: it may return to
        // an interface with a record of its own while its latest sessions are under another MAC.
        if (isKnown && !isThisMac)
            continue;
        const QList<Device> matches = matchPreviousIdentities(
            history.devices, present, isThisMac, mac, bonjourName(*inputs.bonjour, entry.value()));
        if (matches.isEmpty())
            continue;

        QList<Device> candidates = matches;
        if (isKnown)
            candidates.append(*stored);

        // The base supplies every field that is not merged below, such as the kind override. It is
        // the record already under this MAC, else the match seen last.
        Device base;
        if (isKnown) {
            base = *stored;
        } else {
            QList<Device> newestFirst = matches;
            std::stable_sort(newestFirst.begin(), newestFirst.end(),
                             [](const Device& a, const Device& b) { return a.lastSeen > b.lastSeen; });
            base = newestFirst.first();
        }

        // The base is a copy of one candidate, so its sessions would be in the list twice if they
        // were not cleared first.
        base.sessions.clear();
        for (const Device& candidate : candidates)
            base.sessions.append(candidate.sessions);
        // updateSessions takes the last entry as the current session, so the joined list must be
        // in order of start: 09:00 and 11:00 from one record and 10:00 from another become 09:00,
        // 10:00, 11:00.
        std::stable_sort(base.sessions.begin(), base.sessions.end(),
                         [](const ConnectionSession& a, const ConnectionSession& b) {
                             return a.start < b.start;
                         });

        base.firstSeen = candidates.first().firstSeen;
        for (const Device& candidate : candidates) {
            if (candidate.firstSeen < base.firstSeen)
                base.firstSeen = candidate.firstSeen;
        }

        // A name on the base wins. Otherwise the first named match in the history's order gives
        // it, which need not be the one seen last.
        if (!base.customName) {
            for (const Device& match : matches) {
                if (match.customName) {
                    base.customName = match.customName;
                    break;
                }
            }
        }

        for (const Device& match : matches)
            history.devices.remove(match.mac);
        // The key and the record's own MAC must agree, since later steps look up `present` by
        // device.mac.
        base.mac = mac;
        history.devices.insert(mac, base);
    }
}

// Services only accumulate. Sorting gives a steady order, which a QSet does not, so an unchanged
// set leaves the record equal.
void addServices(QStringList& services, const QSet<QString>& found) {
    services.append(QStringList(found.cbegin(), found.cend()));
    services.removeDuplicates();
    std::sort(services.begin(), services.end());
}

// Continues, reopens or starts a session. At a scan interval of 60 s the gap is 300 s: a device
// back 299 s after its session ended continues that one, and at 300 s it gets a new one. An
// offline device's last session must have an end, as it is read unchecked.
void updateSessions(Device& device, const MergeInputs& inputs) {
    if (device.isOnline())
        return;
    QList<ConnectionSession>& sessions = device.sessions;
    if (!sessions.isEmpty() &&
        sessions.last().end->msecsTo(inputs.now) < reopenGap(inputs.scanInterval).count()) {
        sessions.last().end.reset();
        return;
    }
    // Leaves room for the session appended next. More than one may go, because joined records can
    // exceed the limit.
    if (sessions.size() >= maxSessionsPerDevice)
        sessions.remove(0, sessions.size() - (maxSessionsPerDevice - 1));
    sessions.append(ConnectionSession{inputs.now, std::nullopt});
}

void updatePresentDevice(Device& device, const QString& ip, const RouterClient* client,
                         const MergeInputs& inputs) {
    // An empty address keeps the last known one. Names found for the old address say nothing about
    // the new one, so the lookup becomes due at once.
    if (!ip.isEmpty() && ip != device.ip) {
        device.ip = ip;
        device.lastNameLookup.reset();
    }
    device.lastSeen = inputs.now;
    device.missedScans = 0;
    device.isGateway = inputs.network.gateway && *inputs.network.gateway == ip;
    device.isThisMac = isThisComputersMAC(inputs.network, device.mac);
    if (device.isThisMac) {
        device.bonjourName = inputs.thisComputer.name.value_or(monitortexts::thisComputer());
        if (!inputs.thisComputer.model.isEmpty())
            device.model = inputs.thisComputer.model;
    }
    if (auto vendor = inputs.vendors->lookup(device.mac))
        device.vendor = std::move(vendor);
    // A null client leaves the earlier router details as they are. A client without a host name
    // keeps the old name, but link and usage are always replaced.
    if (client) {
        if (client->hostName)
            device.routerName = client->hostName;
        device.routerLink = client->linkID;
        device.routerUsage = client->usage;
    }
    // Comes after the block for this computer, so an announced name or model replaces the one set
    // there.
    if (const auto info = inputs.bonjour->constFind(ip); info != inputs.bonjour->constEnd()) {
        if (info->friendlyName)
            device.bonjourName = info->friendlyName;
        if (info->hostName)
            device.bonjourHost = info->hostName;
        if (info->model)
            device.model = info->model;
        addServices(device.services, info->services);
    }
    updateSessions(device, inputs);
}

Device newDevice(const QString& mac, const QString& ip, const QDateTime& now) {
    Device device;
    device.mac = mac;
    device.ip = ip;
    device.firstSeen = now;
    device.lastSeen = now;
    return device;
}

// Ends the session of a device missing from consecutive scans. Last seen at 10:00 and missed at
// 10:01, it stays online with one miss; the second miss at 10:02 ends the session at 10:00, not at
// 10:02.
void countMisses(NetworkHistory& history, const PresentDevices& present) {
    for (Device& device : history.devices) {
        if (present.contains(device.mac) || !device.isOnline())
            continue;
        device.missedScans += 1;
        if (device.missedScans >= missesBeforeOffline)
            device.sessions.last().end = device.lastSeen;
    }
}

}  // namespace

bool isInSubnet(QStringView address, const LocalNetwork& network) {
    const auto value = parseIPv4(address);
    const auto own = parseIPv4(network.ip);
    const auto mask = parseIPv4(network.netmask);
    if (!value || !own || !mask)
        return false;
    return (*value & *mask) == (*own & *mask);
}

std::optional<QString> gatewayMAC(const LocalNetwork& network, const QList<ARPEntry>& arpRows) {
    if (!network.gateway)
        return std::nullopt;
    for (const ARPEntry& row : arpRows) {
        if (row.ip == *network.gateway)
            return row.mac;
    }
    return std::nullopt;
}

// The MAC comes first because different networks often share the same gateway address and subnet.
QString networkIdentity(const LocalNetwork& network, const std::optional<QString>& gatewayMAC) {
    if (gatewayMAC)
        return *gatewayMAC;
    if (network.gateway)
        return *network.gateway;
    return network.cidr();
}

PresentDevices presentDevices(const LocalNetwork& network, const QList<ARPEntry>& arpRows,
                              const QSet<QString>& responders) {
    PresentDevices present;
    // A row that is neither fresh nor answered may belong to a device that has left. If a MAC has
    // several accepted rows, the last one gives the address.
    for (const ARPEntry& row : arpRows) {
        if (isInSubnet(row.ip, network) && (row.isFresh || responders.contains(row.ip)))
            present.insert(row.mac, row.ip);
    }
    // Inserted last, so this computer's own address replaces one from a neighbour row.
    if (network.macAddress)
        present.insert(*network.macAddress, network.ip);
    return present;
}

std::chrono::milliseconds reopenGap(double scanIntervalSeconds) {
    // In milliseconds: an interval of 60 s gives 180,000, raised to the floor of 300,000, while
    // 200 s gives 600,000. A value that is not finite becomes the floor before the clamp, which
    // would let NaN through.
    const double threeScans = 3 * scanIntervalSeconds * 1000;
    const double floor = std::chrono::milliseconds(minimumReopenGap).count();
    // A day caps an absurd interval so the conversion below cannot overflow.
    const double gap = std::clamp(std::isfinite(threeScans) ? threeScans : floor, floor, 86'400'000.0);
    return std::chrono::milliseconds(static_cast<std::int64_t>(gap));
}

// The order matters. Router clients come first, so that a device only the router sees is not taken
// for absent. Identities move before the loop, which would otherwise create a record under the new
// MAC and hide the match. The snapshot, bonjour and vendors pointers must be set.
void mergeFindings(NetworkHistory& history, PresentDevices& present, const MergeInputs& inputs) {
    const QMap<QString, RouterClient> clients = addRouterClients(history, present, inputs);
    carryIdentitiesOver(history, present, inputs);
    for (auto entry = present.cbegin(); entry != present.cend(); ++entry) {
        const QString& mac = entry.key();
        Device device = history.devices.value(mac, newDevice(mac, entry.value(), inputs.now));
        const auto client = clients.constFind(mac);
        updatePresentDevice(device, entry.value(), client == clients.constEnd() ? nullptr : &*client,
                            inputs);
        history.devices.insert(mac, std::move(device));
    }
    countMisses(history, present);
}

QList<Device> matchPreviousIdentities(const QMap<QString, Device>& devices,
                                      const PresentDevices& present, bool isThisMac,
                                      const QString& mac, const std::optional<QString>& bonjourName) {
    QList<Device> matches;
    for (const Device& device : devices) {
        if (present.contains(device.mac))
            continue;
        const bool sameComputer = isThisMac && device.isThisMac;
        // The name must exist: two empty optionals compare equal, and unrelated nameless devices
        // would be merged.
        const bool rotatedPrivateMAC = isPrivateMAC(mac) && isPrivateMAC(device.mac) && bonjourName &&
                                       device.bonjourName == bonjourName;
        if (sameComputer || rotatedPrivateMAC)
            matches.append(device);
    }
    return matches;
}

QStringList namesDue(const NetworkHistory& history, const PresentDevices& present,
                     const QDateTime& now) {
    const qint64 interval = std::chrono::milliseconds(nameLookupInterval).count();
    QStringList due;
    for (const Device& device : history.devices) {
        if (!present.contains(device.mac) || device.isThisMac || !parseIPv4(device.ip))
            continue;
        if (!device.lastNameLookup || device.lastNameLookup->msecsTo(now) > interval)
            due.append(device.ip);
    }
    return due;
}

void applyNames(NetworkHistory& history, const PresentDevices& present, const QStringList& looked,
                const NameFindings& names, const QDateTime& now) {
    const QSet<QString> lookedUp(looked.cbegin(), looked.cend());
    const QSet<QString> neverRan(names.notLookedUp.cbegin(), names.notLookedUp.cend());
    // Results are matched by address, so a device whose address changed during the lookup takes
    // none. An address without a result keeps its earlier names.
    for (Device& device : history.devices) {
        if (!present.contains(device.mac) || !lookedUp.contains(device.ip))
            continue;
        if (const auto name = names.hostNames.constFind(device.ip); name != names.hostNames.constEnd())
            device.hostname = *name;
        if (const auto name = names.netbiosNames.constFind(device.ip);
            name != names.netbiosNames.constEnd())
            device.netbiosName = *name;
        if (!neverRan.contains(device.ip))
            device.lastNameLookup = now;
    }
}

void applyLateHostNames(NetworkHistory& history, const PresentDevices& present,
                        const QMap<QString, QString>& hostNames) {
    if (hostNames.isEmpty())
        return;
    // lastNameLookup stays untouched, so a late name does not postpone the next lookup.
    for (Device& device : history.devices) {
        if (device.isThisMac || !present.contains(device.mac))
            continue;
        if (const auto name = hostNames.constFind(device.ip); name != hostNames.constEnd())
            device.hostname = *name;
    }
}

}  // namespace velmora
