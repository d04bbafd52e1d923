#pragma once

#include "platform/neighbourtable.h"

#include <QList>
#include <QString>

namespace velmora {

// One neighbour the system has resolved on the local network.
struct ARPEntry {
    QString ip;
    QString mac;  // canonical form
    bool isFresh = false;

    bool operator==(const ARPEntry&) const = default;
};

// The rows of the interface that name a real unicast device: resolved, with a MAC that is
// neither multicast, broadcast nor all zeros. Keeps the table's order.
QList<ARPEntry> arpEntriesFromNeighbours(const QList<NeighbourRow>& rows, int interfaceIndex);

// The kernel's neighbour table for one interface; empty when it cannot be read. Blocks briefly.
QList<ARPEntry> readARPTable(const QString& interface);

}  // namespace velmora
