#pragma once

#include "discovery/arptable.h"
#include "discovery/bonjourdiscovery.h"
#include "discovery/localnetwork.h"
#include "discovery/vendortable.h"
#include "model/device.h"
#include "model/networkhistory.h"
#include "monitor/monitorservices.h"
#include "router/routersnapshot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace velmora {

// The devices present in one scan: canonical MAC -> dotted address, the empty text for a device
// only the router knows without a usable address.
using PresentDevices = QMap<QString, QString>;

inline constexpr int missesBeforeOffline = 2;
inline constexpr std::chrono::seconds routerReadingLifetime{600};
inline constexpr std::chrono::seconds minimumReopenGap{300};

// Whether the address lies in the network's subnet; false when it, the network's address or
// its netmask does not parse.
bool isInSubnet(QStringView address, const LocalNetwork& network);

// The MAC of the first neighbour row of the network's gateway.
std::optional<QString> gatewayMAC(const LocalNetwork& network, const QList<ARPEntry>& arpRows);

// What names the network: the gateway's MAC, else the gateway's address, else the subnet.
QString networkIdentity(const LocalNetwork& network, const std::optional<QString>& gatewayMAC);

// The first stage of the merge: the subnet's neighbour rows that are fresh or whose address
// answered the sweep, and this computer under its own address.
PresentDevices presentDevices(const LocalNetwork& network, const QList<ARPEntry>& arpRows,
                              const QSet<QString>& responders);

// A device that comes back within this time after its last session ended continues it.
std::chrono::milliseconds reopenGap(double scanIntervalSeconds);

// Everything the second stage reads besides the history and the present devices.
struct MergeInputs {
    LocalNetwork network;
    std::optional<QString> gatewayMAC;
    QDateTime now;
    const std::optional<RouterSnapshot>* routerSnapshot = nullptr;
    const QHash<QString, BonjourInfo>* bonjour = nullptr;
    const VendorTable* vendors = nullptr;
    double scanInterval = 60;
    ThisComputer thisComputer;
};

// The second stage: adds the clients of a fresh router reading to `present`, carries earlier
// identities over to new MACs, refreshes the present devices with their sessions and counts the
// misses of the absent ones. Works in place on `history.devices`; never suspends.
void mergeFindings(NetworkHistory& history, PresentDevices& present, const MergeInputs& inputs);

// The earlier records of a device that appears under `mac`: this computer's record under another
// interface, or an absent record whose private MAC has the same DNS-SD name as the new private
// MAC. Records present in this scan never qualify. In the order of `devices`.
QList<Device> matchPreviousIdentities(const QMap<QString, Device>& devices,
                                      const PresentDevices& present, bool isThisMac,
                                      const QString& mac, const std::optional<QString>& bonjourName);

// The addresses whose names are due: present devices other than this computer with a dotted
// address that were never looked up or not for more than 1800 s. In the history's order.
QStringList namesDue(const NetworkHistory& history, const PresentDevices& present,
                     const QDateTime& now);

// Stores the names found for the looked-up addresses into the present devices that still have
// them, and marks them looked up at `now` whether or not a name came back; an address whose
// lookup never ran stays due.
void applyNames(NetworkHistory& history, const PresentDevices& present, const QStringList& looked,
                const NameFindings& names, const QDateTime& now);

// Stores reverse-DNS names that an earlier scan stopped waiting for into the present devices
// that have those addresses now.
void applyLateHostNames(NetworkHistory& history, const PresentDevices& present,
                        const QMap<QString, QString>& hostNames);

}  // namespace velmora
