#include "monitor/monitorservices.h"

#include "discovery/deviceclassifier.h"
#include "discovery/netbios.h"
#include "discovery/pingsweep.h"
#include "discovery/reverselookup.h"
#include "platform/computername.h"
#include "router/keyringsigninstore.h"

#include <QCoroFuture>
#include <QThread>
#include <QtConcurrent>

namespace velmora {

namespace {

constexpr std::chrono::milliseconds echoWait{1500};
constexpr std::chrono::microseconds neighbourSettle{500'000};
constexpr std::chrono::milliseconds netbiosWait{1500};
// A name server that answers does so within a fraction of a second; one that drops reverse
// queries makes each lookup wait out the resolver's time-outs (5 s a try, two tries by default).
// The scan waits no longer than one try for all its lookups together.
constexpr std::chrono::milliseconds reverseLookupDeadline{5000};

SweepFindings sweepNetwork(const LocalNetwork& network) {
    SweepFindings findings;
    findings.responders = pingSweep(network.scanHosts(), echoWait);
    QThread::usleep(static_cast<unsigned long>(neighbourSettle.count()));
    findings.arpRows = readARPTable(network.interface);
    return findings;
}

// NetBIOS asks while the reverse lookups wait for the name server.
NameFindings lookUpNames(std::shared_ptr<ReverseLookupBatch> lookups, QStringList ips,
                         QDeadlineTimer deadline) {
    NameFindings names;
    names.netbiosNames = queryNetBIOSNames(ips, netbiosWait);
    names.hostNames = lookups->waitForNames(deadline);
    names.notLookedUp = lookups->notLookedUp();
    return names;
}

// The probes block: each runs on the thread pool with its own copy of its arguments. Plain
// functions rather than lambdas capturing the coroutine's parameters: with g++ 12 such a capture
// inside a co_await left the parameter one reference short (a use after free under ASan).
class SystemScanSources final : public ScanSources {
public:
    QCoro::Task<std::optional<LocalNetwork>> detectNetwork() override {
        std::optional<LocalNetwork> network =
            co_await QtConcurrent::run(static_cast<std::optional<LocalNetwork> (*)()>(&LocalNetwork::detect));
        co_return network;
    }

    QCoro::Task<SweepFindings> sweep(LocalNetwork network) override {
        SweepFindings findings = co_await QtConcurrent::run(&sweepNetwork, network);
        co_return findings;
    }

    QCoro::Task<NameFindings> resolveNames(QStringList ips) override {
        const QDeadlineTimer deadline(reverseLookupDeadline);
        std::shared_ptr<ReverseLookupBatch> lookups = ReverseLookupBatch::start(ips);
        // Kept before the await: the sources may be gone when it returns.
        m_lookups.append(lookups);
        NameFindings names = co_await QtConcurrent::run(&lookUpNames, lookups, ips, deadline);
        co_return names;
    }

    QMap<QString, QString> lateHostNames() override {
        QMap<QString, QString> late;
        for (auto batch = m_lookups.begin(); batch != m_lookups.end();) {
            // Finished first: a name that comes in between is then still taken below.
            const bool finished = (*batch)->isFinished();
            late.insert((*batch)->takeLateNames());
            batch = finished ? m_lookups.erase(batch) : batch + 1;
        }
        return late;
    }

private:
    // The batches of earlier scans whose lookups may still bring names.
    QList<std::shared_ptr<ReverseLookupBatch>> m_lookups;
};

class SystemServiceFindings final : public ServiceFindings {
public:
    void start() override { m_discovery.start(); }
    QDateTime startedAt() const override { return m_discovery.startedAt(); }
    const QHash<QString, BonjourInfo>& byIP() const override { return m_discovery.byIP(); }

private:
    BonjourDiscovery m_discovery;
};

class SystemVendorSource final : public VendorSource {
public:
    QCoro::Task<VendorTable> load(bool forceRefresh) override {
        return VendorTable::load(forceRefresh);
    }
};

class SystemUsageSource final : public UsageSource {
public:
    UsageSnapshot sample(const QString& interface) override { return m_meter.sample(interface); }
    void storeTotals() override { m_meter.storeTotals(); }

private:
    UsageMeter m_meter;
};

}  // namespace

std::unique_ptr<ScanSources> systemScanSources() {
    return std::make_unique<SystemScanSources>();
}

MonitorServices systemMonitorServices() {
    MonitorServices services;
    services.clock = &SystemClock::shared();
    services.scanSources = systemScanSources();
    services.serviceFindings = std::make_unique<SystemServiceFindings>();
    services.vendorSource = std::make_unique<SystemVendorSource>();
    services.usageSource = std::make_unique<SystemUsageSource>();
    services.thisComputer = ThisComputer{localizedComputerName(), thisMacModel()};
    services.routerDetector =
        std::make_unique<NetworkRouterDetector>(defaultRouterHTTPFactory(), *services.clock);
    services.signInStore = &KeyringSignInStore::shared();
    services.saveScannedHistory = &saveHistoryInBackground;
    return services;
}

}  // namespace velmora
