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

// The probes block: each runs on the thread pool. None touches `this` after it is started, so a
// monitor that goes away meanwhile leaves nothing dangling.
class SystemScanSources final : public ScanSources {
public:
    QCoro::Task<std::optional<LocalNetwork>> detectNetwork() override {
        co_return co_await QtConcurrent::run([] { return LocalNetwork::detect(); });
    }

    QCoro::Task<SweepFindings> sweep(LocalNetwork network) override {
        co_return co_await QtConcurrent::run([network] {
            SweepFindings findings;
            findings.responders = pingSweep(network.scanHosts(), echoWait);
            QThread::usleep(static_cast<unsigned long>(neighbourSettle.count()));
            findings.arpRows = readARPTable(network.interface);
            return findings;
        });
    }

    QCoro::Task<NameFindings> resolveNames(QStringList ips) override {
        co_return co_await QtConcurrent::run([ips] {
            NameFindings names;
            names.hostNames = reverseLookupAll(ips);
            names.netbiosNames = queryNetBIOSNames(ips, netbiosWait);
            return names;
        });
    }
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

private:
    UsageMeter m_meter;
};

// Stands in until family detection is available: no router answers, so the monitor reads none.
class NoRouterDetector final : public RouterDetector {
public:
    QCoro::Task<RouterDetection> detect(QString) override { co_return RouterDetection{}; }
};

}  // namespace

MonitorServices systemMonitorServices() {
    MonitorServices services;
    services.clock = &SystemClock::shared();
    services.scanSources = std::make_unique<SystemScanSources>();
    services.serviceFindings = std::make_unique<SystemServiceFindings>();
    services.vendorSource = std::make_unique<SystemVendorSource>();
    services.usageSource = std::make_unique<SystemUsageSource>();
    services.thisComputer = ThisComputer{localizedComputerName(), thisMacModel()};
    services.routerDetector = std::make_unique<NoRouterDetector>();
    services.signInStore = &KeyringSignInStore::shared();
    return services;
}

}  // namespace velmora
