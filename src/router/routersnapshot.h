#pragma once

#include "model/device.h"
#include "router/addressrules.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

// One Wi-Fi network, cable port or WAN line of the router, with its cumulative byte counters.
// Identified by `id`, which stays the same between readings of the same router.
struct RouterLink {
    QString id;
    // Shown to the user: "Internet connection (all devices)", a Wi-Fi name with its band, a port.
    QString name;
    bool isWiFi = false;
    // Traffic sent towards the devices of the link (their downloads).
    std::uint64_t bytesToDevices = 0;
    // Traffic received from them (their uploads).
    std::uint64_t bytesFromDevices = 0;

    bool operator==(const RouterLink&) const = default;
};

// One device as the router reports it.
struct RouterClient {
    // Canonical form (normalizeMAC); drivers drop entries whose MAC does not normalise.
    QString mac;
    std::optional<QString> ip;
    std::optional<QString> hostName;
    // The `id` of a link of the same snapshot, or the family's own label ("LAN", "Wi-Fi 5GHz").
    QString linkID;
    std::optional<RouterDeviceUsage> usage;
    std::optional<QDateTime> connectedSince;

    bool operator==(const RouterClient&) const = default;
};

// What one reading of the router gave.
struct RouterSnapshot {
    // In the order the driver built them (router order unless the driver says otherwise).
    QList<RouterClient> clients;
    // Empty when the family reports no counters.
    QList<RouterLink> links;
    // Canonical MACs the router blocks now. Absent when the family cannot tell or the read
    // failed; an empty set means the router blocks nobody, which is different.
    std::optional<QSet<QString>> blocked;
    // When the reading was taken; counter growth is divided by the difference of two of these.
    QDateTime takenAt;
    // Families that block by address: our own block rules, in force or not, by address, with the
    // device holding each address now. Absent for the other families and when the rules could
    // not be read.
    std::optional<RuleHolders> ruleHolders = std::nullopt;

    bool operator==(const RouterSnapshot&) const = default;
};

// A link with the rates computed between the last two snapshots, as the views show it.
struct RouterLinkUsage {
    RouterLink link;
    // Bytes per second of growth of link.bytesToDevices.
    double downloadRate = 0;
    // Bytes per second of growth of link.bytesFromDevices.
    double uploadRate = 0;

    const QString& id() const { return link.id; }
    bool operator==(const RouterLinkUsage&) const = default;
};

// Sorts in place, stable, ascending by `id` (character code order).
void sortLinksByID(QList<RouterLink>& links);

}  // namespace velmora
