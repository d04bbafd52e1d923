// What a big network costs the main thread: one scan of 10, 250 and 1,000 online devices (each
// with 100 stored sessions), the tray window open over them, and the device table's publish.
// Runs on a monitor with probes that answer at once, so only the program's own work is
// measured, on the offscreen platform, painting included.
//
// Counters: cpu_pct, the main thread's CPU time over one simulated minute at the default scan
// interval (one scan, twenty 3 s usage ticks) as a share of that minute; stall_ms, the longest
// time the event loop could not run during it, and stall_cpu_ms, the main thread's CPU time in
// that longest slice.
#include "model/networkhistory.h"
#include "monitor/networkmonitor.h"
#include "platform/clock.h"
#include "support/fakemonitorservices.h"
#include "support/manualclock.h"
#include "ui/devicetablemodel.h"
#include "ui/menubarview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <ctime>

namespace velmora {
namespace {

using namespace std::chrono_literals;

double threadCPUSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The longest time between two turns of the event loop while it is watched: on the wall clock,
// and in the main thread's CPU time, which a busy machine's other work does not stretch.
class StallWatch {
public:
    StallWatch() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double cpu = threadCPUSeconds();
            m_longest = std::max(m_longest, now - m_last);
            m_longestCPU = std::max(m_longestCPU, cpu - m_lastCPU);
            m_last = now;
            m_lastCPU = cpu;
        });
        m_clock.start();
        m_lastCPU = threadCPUSeconds();
        m_timer.start();
    }
    double longestMilliseconds() const { return double(m_longest) / 1e6; }
    double longestCPUMilliseconds() const { return m_longestCPU * 1e3; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    double m_lastCPU = 0;
    double m_longestCPU = 0;
};

QString macOf(int index) {
    return QStringLiteral("00:1b:63:%1:%2:%3")
        .arg(index / 65536, 2, 16, QLatin1Char('0'))
        .arg(index / 256 % 256, 2, 16, QLatin1Char('0'))
        .arg(index % 256, 2, 16, QLatin1Char('0'));
}

// A /22 with `devices` hosts that answer, this computer among them, and a history of the
// network in which each already has 100 sessions and fresh names.
class BigNetwork {
public:
    explicit BigNetwork(int devices) {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        auto scan = std::make_unique<test::FakeScanSources>(m_clock);
        m_sources = scan.get();
        m_sources->network = LocalNetwork{QStringLiteral("eth0"), QStringLiteral("10.0.0.2"),
                                          QStringLiteral("255.255.252.0"),
                                          QStringLiteral("10.0.0.1"), QStringLiteral("Home"),
                                          macOf(2)};
        NetworkHistory history{macOf(1), QStringLiteral("Home"), {}, std::nullopt};
        const QDateTime now = m_clock.now();
        for (int i = 1; i <= devices; ++i) {
            const QString ip = QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
            m_sources->findings.arpRows.append(ARPEntry{ip, macOf(i), true});
            Device device;
            device.mac = macOf(i);
            device.ip = ip;
            device.vendor = QStringLiteral("Apple, Inc.");
            device.hostname = QStringLiteral("host-%1.lan").arg(i);
            device.services = {QStringLiteral("_airplay._tcp")};
            device.firstSeen = now.addDays(-200);
            for (int s = 100; s > 0; --s)
                device.sessions.append({now.addSecs(-s * 7200), now.addSecs(-s * 7200 + 3600)});
            device.sessions.last().end.reset();
            device.lastSeen = now.addSecs(-60);
            device.lastNameLookup = now;
            history.devices.insert(device.mac, device);
        }
        history.save();
        // No router: no sign-in store, no detector.
        MonitorServices services;
        services.clock = &m_clock;
        services.scanSources = std::move(scan);
        services.serviceFindings = std::make_unique<test::FakeServiceFindings>(m_clock);
        services.vendorSource = std::make_unique<test::FakeVendorSource>();
        services.usageSource = std::make_unique<test::FakeUsageSource>();
        services.saveScannedHistory = &saveHistoryInBackground;
        m_monitor = std::make_unique<NetworkMonitor>(std::move(services));
        scan1();
    }

    // One scan run to its end, as the program runs it: the history written off this thread.
    void scan1() {
        m_clock.advance(60s);
        QCoro::waitFor(m_monitor->scan());
    }

    NetworkMonitor& monitor() { return *m_monitor; }
    test::ManualClock& clock() { return m_clock; }

    // One simulated minute: twenty usage ticks and a scan, the events in between served.
    void minute() {
        for (int tick = 0; tick < 20; ++tick) {
            m_clock.advance(3s);
            m_monitor->updateUsage();
            QCoreApplication::processEvents();
        }
        QCoro::waitFor(m_monitor->scan());
        QCoreApplication::processEvents();
    }

private:
    QTemporaryDir m_home;
    test::ManualClock m_clock;
    test::FakeScanSources* m_sources = nullptr;
    std::unique_ptr<NetworkMonitor> m_monitor;
};

void reportMinutes(benchmark::State& state, BigNetwork& network) {
    double cpu = 0;
    int minutes = 0;
    double stall = 0;
    double stallCPU = 0;
    for (auto _ : state) {
        const double before = threadCPUSeconds();
        network.minute();
        cpu += threadCPUSeconds() - before;
        ++minutes;
    }
    {
        StallWatch watch;
        network.minute();
        QCoreApplication::processEvents();
        stall = watch.longestMilliseconds();
        stallCPU = watch.longestCPUMilliseconds();
    }
    state.counters["cpu_pct"] = 100 * cpu / (60.0 * minutes);
    state.counters["stall_ms"] = stall;
    state.counters["stall_cpu_ms"] = stallCPU;
    state.counters["online"] = network.monitor().onlineCount();
}

// The monitor alone: a scan's merge, names, save and publish, without any view.
void ScanMinute(benchmark::State& state) {
    BigNetwork network(int(state.range(0)));
    reportMinutes(state, network);
}
BENCHMARK(ScanMinute)->Arg(10)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with the tray window open over the online devices.
void TrayWindowOpenMinute(benchmark::State& state) {
    BigNetwork network(int(state.range(0)));
    MenuBarView view(network.monitor(), network.clock());
    view.show();
    QCoreApplication::processEvents();
    reportMinutes(state, network);
}
BENCHMARK(TrayWindowOpenMinute)->Arg(10)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening the tray window: the rows of every online device are read.
void TrayWindowShow(benchmark::State& state) {
    BigNetwork network(int(state.range(0)));
    for (auto _ : state) {
        MenuBarView view(network.monitor(), network.clock());
        view.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(TrayWindowShow)->Arg(10)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

// The device table's rows for a published list: the labels of every device, once.
void DeviceTablePublish(benchmark::State& state) {
    BigNetwork network(int(state.range(0)));
    DeviceTableModel model(network.monitor(), network.clock());
    for (auto _ : state)
        Q_EMIT network.monitor().devicesChanged();
}
BENCHMARK(DeviceTablePublish)->Arg(10)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
