#pragma once

#include "discovery/arptable.h"
#include "discovery/bonjourdiscovery.h"
#include "discovery/localnetwork.h"
#include "discovery/usagemeter.h"
#include "discovery/vendortable.h"
#include "platform/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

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
    // Reverse DNS for every address in parallel, then NetBIOS names with a 1.5 s wait.
    virtual QCoro::Task<NameFindings> resolveNames(QStringList ips) = 0;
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
};

// The running system's collaborators.
MonitorServices systemMonitorServices();

}  // namespace velmora
