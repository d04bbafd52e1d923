#pragma once

#include "monitor/monitorservices.h"
#include "support/manualclock.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace velmora::test {

// Probes that answer what the test set, at once or after a wait on the manual clock. Answers are
// returned as copies: QCoro's co_return moves from the expression it is given.
class FakeScanSources final : public ScanSources {
public:
    explicit FakeScanSources(ManualClock& clock) : m_clock(clock) {}

    std::optional<LocalNetwork> network;
    SweepFindings findings;
    NameFindings names;
    // Handed out once by the next lateHostNames().
    QMap<QString, QString> lateNames;
    // While not zero, the sweep and name resolution wait this long on the manual clock.
    std::chrono::milliseconds sweepDelay{0};
    std::chrono::milliseconds nameDelay{0};
    QList<QStringList> nameQueries;
    int sweeps = 0;

    QCoro::Task<std::optional<LocalNetwork>> detectNetwork() override { co_return std::optional<LocalNetwork>(network); }

    QCoro::Task<SweepFindings> sweep(LocalNetwork) override {
        ++sweeps;
        if (sweepDelay.count() > 0)
            co_await m_clock.sleep(sweepDelay);
        co_return SweepFindings(findings);
    }

    QCoro::Task<NameFindings> resolveNames(QStringList ips) override {
        nameQueries.append(ips);
        if (nameDelay.count() > 0)
            co_await m_clock.sleep(nameDelay);
        co_return NameFindings(names);
    }

    QMap<QString, QString> lateHostNames() override { return std::exchange(lateNames, {}); }

private:
    ManualClock& m_clock;
};

class FakeServiceFindings final : public ServiceFindings {
public:
    explicit FakeServiceFindings(ManualClock& clock) : m_clock(clock) {}

    QHash<QString, BonjourInfo> findings;
    int starts = 0;

    void start() override {
        ++starts;
        m_startedAt = m_clock.now();
    }
    QDateTime startedAt() const override { return m_startedAt; }
    const QHash<QString, BonjourInfo>& byIP() const override { return findings; }

private:
    ManualClock& m_clock;
    QDateTime m_startedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
};

class FakeVendorSource final : public VendorSource {
public:
    VendorTable table;
    QList<bool> loads;  // forceRefresh of each call

    QCoro::Task<VendorTable> load(bool forceRefresh) override {
        loads.append(forceRefresh);
        co_return VendorTable(table);
    }
};

class FakeUsageSource final : public UsageSource {
public:
    QStringList sampled;
    int stores = 0;
    std::function<void()> onStore;

    UsageSnapshot sample(const QString& interface) override {
        sampled.append(interface);
        UsageSnapshot snapshot;
        snapshot.downloadedSinceLaunch = static_cast<std::uint64_t>(sampled.size());
        return snapshot;
    }

    void storeTotals() override {
        ++stores;
        if (onStore)
            onStore();
    }
};

// Fakes for every collaborator of a monitor, with the given scan sources, router detector and
// sign-in store (not owned).
inline MonitorServices fakeMonitorServices(ManualClock& clock, std::unique_ptr<FakeScanSources> scan,
                                           std::unique_ptr<RouterDetector> routerDetector,
                                           RouterSignInStore& signIns) {
    MonitorServices services;
    services.clock = &clock;
    services.scanSources = std::move(scan);
    services.serviceFindings = std::make_unique<FakeServiceFindings>(clock);
    services.vendorSource = std::make_unique<FakeVendorSource>();
    services.usageSource = std::make_unique<FakeUsageSource>();
    services.routerDetector = std::move(routerDetector);
    services.signInStore = &signIns;
    return services;
}

}  // namespace velmora::test
