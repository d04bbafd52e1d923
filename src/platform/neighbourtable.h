#pragma once

#include <QString>

#include <optional>

namespace velmora {

// How far the kernel trusts a neighbour's link-layer address.
enum class NeighbourReachability {
    Fresh,       // confirmed recently, or being confirmed right now
    Stale,       // known, but not confirmed for a while
    Unresolved,  // resolution pending or failed: no usable address
};

// One IPv4 row of the kernel's neighbour (ARP) table.
struct NeighbourRow {
    int interfaceIndex = 0;
    QString ip;
    // Colon-separated lower-case hex of the link-layer address; none when the row has none.
    std::optional<QString> linkAddress;
    NeighbourReachability reachability = NeighbourReachability::Unresolved;

    bool operator==(const NeighbourRow&) const = default;
};

// Every IPv4 neighbour row of the calling thread's network namespace; empty when the table
// cannot be read.
QList<NeighbourRow> readNeighbourTable();

// The kernel's index of a named interface, none when there is no such interface.
std::optional<int> interfaceIndex(const QString& interface);

}  // namespace velmora
