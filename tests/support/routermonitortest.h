#pragma once

#include "support/fakemonitorservices.h"
#include "support/homenetwork.h"
#include "support/loopbackrouterdetector.h"
#include "monitor/networkmonitor.h"
#include "router/routerlog.h"
#include "support/manualclock.h"
#include "support/runtask.h"
#include "support/runtimetext.h"
#include "support/scriptedrouter.h"
#include "support/temphome.h"

#include <QFile>

#include <memory>
#include <optional>

namespace velmora::test {

// Fakes for every collaborator of a monitor on the home network but its router, which `detector`
// finds; `sources` receives the scan sources so the test can change what the scans find.
inline MonitorServices homeMonitorServices(ManualClock& clock,
                                           std::unique_ptr<RouterDetector> detector,
                                           RouterSignInStore& signIns, FakeScanSources** sources) {
    auto scan = std::make_unique<FakeScanSources>(clock);
    scan->network = homeNetwork();
    scan->findings.arpRows = {{jsonText("192.168.1.1"), homeGatewayMAC, true}};
    *sources = scan.get();
    return fakeMonitorServices(clock, std::move(scan), std::move(detector), signIns);
}

// The same with the router scripted.
inline MonitorServices scriptedRouterServices(ManualClock& clock,
                                              std::shared_ptr<ScriptedRouter> router,
                                              RouterSignInStore& signIns,
                                              FakeScanSources** sources) {
    return homeMonitorServices(clock, std::make_unique<ScriptedRouterDetector>(std::move(router)),
                               signIns, sources);
}

// The same with the fake routers of `servers` on loopback, `signIn` stored for the home network,
// and `neighbour`, when given, among the devices every scan finds.
inline MonitorServices loopbackHomeServices(ManualClock& clock, QList<const FakeHttpServer*> servers,
                                            MemorySignInStore& signIns, const RouterSignIn& signIn,
                                            const std::optional<ARPEntry>& neighbour = std::nullopt) {
    signIns.signIns.insert(homeGatewayMAC, signIn);
    FakeScanSources* sources = nullptr;
    MonitorServices services = homeMonitorServices(
        clock, std::make_unique<LoopbackRouterDetector>(std::move(servers), clock), signIns,
        &sources);
    if (neighbour)
        sources->findings.arpRows.append(*neighbour);
    return services;
}

// A monitor on a home network whose router the test scripts, with the router's sign-in stored.
// The network's identity is the gateway's MAC.
// A device to block: its MAC and a name the user gave it, built at run time.
inline Device deviceWithMAC(const QString& mac, const char* name = "Kid's tablet") {
    Device device;
    device.mac = mac;
    device.customName = jsonText(name);
    return device;
}

class RouterMonitorTest : public TempHomeTest {
protected:
    static inline const QString gatewayIP = jsonText("192.168.1.1");
    static inline const QString gatewayMAC = homeGatewayMAC;
    static inline const QString thisMAC = homeThisMAC;
    static inline const QString phoneMAC = jsonText("aa:00:00:00:00:20");
    static inline const QString phoneIP = jsonText("192.168.1.20");

    void SetUp() override {
        TempHomeTest::SetUp();
        router->clock = &clock;
        router->reading.takenAt = clock.now();
        signIns.signIns.insert(gatewayMAC, RouterSignIn{jsonText("admin"), jsonText("secret")});

        MonitorServices services = scriptedRouterServices(clock, router, signIns, &sources);
        usage = static_cast<FakeUsageSource*>(services.usageSource.get());
        sources->findings.arpRows.append({phoneIP, phoneMAC, true});
        monitor = std::make_unique<NetworkMonitor>(std::move(services));
    }

    void TearDown() override {
        monitor.reset();
        TempHomeTest::TearDown();
    }

    // A first scan: the network's history is loaded and the router polled once.
    NetworkMonitor& scanned() {
        runTask(monitor->scan());
        router->calls.clear();
        return *monitor;
    }

    // The router conversations as the router saw them, for tables of expected calls.
    QStringList conversation(const QStringList& middle) const {
        return QStringList{QStringLiteral("detect ") + gatewayIP,
                           QStringLiteral("signIn admin secret")} +
               middle + QStringList{QStringLiteral("signOut")};
    }

    QString routerLogText() const {
        return fileText(routerLogPath());
    }

    ManualClock clock;
    std::shared_ptr<ScriptedRouter> router = std::make_shared<ScriptedRouter>();
    MemorySignInStore signIns;
    FakeScanSources* sources = nullptr;
    FakeUsageSource* usage = nullptr;
    std::unique_ptr<NetworkMonitor> monitor;
};

}  // namespace velmora::test
