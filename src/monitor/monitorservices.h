#pragma once

#include "discovery/arptable.h"
#include "discovery/bonjourdiscovery.h"
#include "discovery/localnetwork.h"
#include "discovery/usagemeter.h"
#include "discovery/vendortable.h"
#include "model/networkhistory.h"
#include "platform/clock.h"
#include "router/routerdetection.h"
#include "router/signinstore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// What the sweep of one scan found.
struct SweepFindings {
    QSet<QString> responders;  // dotted addresses that answered the echo requests
    QList<ARPEntry> arpRows;   // the neighbour table read after the sweep, in its order

    bool operator==(const SweepFindings&) const = default;
};

// Names found for a list of addresses, by dotted address.
struct NameFindings {
    QMap<QString, QString> hostNames;     // reverse DNS
    QMap<QString, QString> netbiosNames;  // NetBIOS node status
    // Addresses whose reverse lookup never ran within the wait: still due at the next scan.
    QStringList notLookedUp;

    bool operator==(const NameFindings&) const = default;
};

// The slow probes of a scan. Each runs its blocking work off the main thread and finishes on the
// thread that awaits it; none fails: a probe that cannot run gives an empty result.
class ScanSources {
public:
    virtual ~ScanSources() = default;

    // The network this computer is on; none without a usable IPv4 address.
    virtual QCoro::Task<std::optional<LocalNetwork>> detectNetwork() = 0;
    // Echo requests to every host of the network in two rounds of 1.5 s, a 0.5 s pause for the
    // neighbour table to settle, then the table of the network's interface.
    virtual QCoro::Task<SweepFindings> sweep(LocalNetwork network) = 0;
    // Reverse DNS for every address in parallel and NetBIOS names with a 1.5 s wait. Waits for
    // the name server only up to a deadline, so that one which never answers holds up no scan.
    virtual QCoro::Task<NameFindings> resolveNames(QStringList ips) = 0;
    // Reverse-DNS names that came in after their scan had stopped waiting, each given once.
    virtual QMap<QString, QString> lateHostNames() { return {}; }
};

// DNS-SD browsing as the monitor uses it. Lives on the main thread.
class ServiceFindings {
public:
    virtual ~ServiceFindings() = default;

    // Starts browsing, or restarts it when it runs.
    virtual void start() = 0;
    // When browsing last started; the distant past before the first start.
    virtual QDateTime startedAt() const = 0;
    virtual const QHash<QString, BonjourInfo>& byIP() const = 0;
};

// The manufacturer table: the cache while it is fresh enough, else a download.
class VendorSource {
public:
    virtual ~VendorSource() = default;
    virtual QCoro::Task<VendorTable> load(bool forceRefresh) = 0;
};

// This computer's own traffic on an interface.
class UsageSource {
public:
    virtual ~UsageSource() = default;
    virtual UsageSnapshot sample(const QString& interface) = 0;
    // Writes the daily totals counted since they were last written.
    virtual void storeTotals() = 0;
};

// How this computer appears in its own device record.
struct ThisComputer {
    std::optional<QString> name;  // the user-facing computer name, when the system has one
    QString model;                // hardware model name; empty when unknown

    bool operator==(const ThisComputer&) const = default;
};

// Everything the monitor works with besides its own state. Tests hand in fakes; the program
// uses systemMonitorServices().
struct MonitorServices {
    Clock* clock = nullptr;
    std::unique_ptr<ScanSources> scanSources;
    std::unique_ptr<ServiceFindings> serviceFindings;
    std::unique_ptr<VendorSource> vendorSource;
    std::unique_ptr<UsageSource> usageSource;
    ThisComputer thisComputer;
    // A fresh driver for the family at the gateway, for each router conversation.
    std::unique_ptr<RouterDetector> routerDetector;
    // Router sign-ins by network identity; not owned. Without a store or a detector no sign-in is
    // known, so the monitor never talks to a router (tests of other concerns leave both unset).
    RouterSignInStore* signInStore = nullptr;
    // Writes one record of a history for the monitor's history writer, which every save goes
    // through (HistoryWriter). The system writes it off the main thread
    // (saveHistoryInBackground()); unset, the history is saved at once on the calling thread.
    std::function<QFuture<std::optional<QString>>(const NetworkHistory&)> saveScannedHistory;
};

// The running system's collaborators.
MonitorServices systemMonitorServices();
// Its probes alone, for the lab's programs.
std::unique_ptr<ScanSources> systemScanSources();

}  // namespace velmora
