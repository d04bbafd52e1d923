// How long the monitor's saves of the history stop the event loop: a block on a history of 1,000
// devices with 100 connected periods each, and a block, entering a network and the clean-up
// after a router reading while another program holds the history's lock for 2.5 s. Counter:
// the longest pause between the ticks of a 1 ms timer while the operation runs (the budget:
// 50 ms each).
#include "model/networkhistory.h"
#include "monitor/networkmonitor.h"
#include "support/fakemonitorservices.h"
#include "support/homenetwork.h"
#include "support/manualclock.h"
#include "support/scriptedrouter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// For up to 65,536 devices.
QString macOf(int index) {
    return QStringLiteral("02:00:00:00:") +
           QString::asprintf("%02x:%02x", index / 256, index % 256);
}

// The longest pause of the event loop while it lives.
class PauseMeter {
public:
    PauseMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start(1);
    }
    qint64 longest() {
        m_longest = std::max(m_longest, m_since.restart());
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Another program holding a history's lock for a while: an open descriptor of its own, as a
// flock() holder is an open file, not a process.
class HeldLock {
public:
    HeldLock(const QString& networkID, std::chrono::milliseconds hold) {
        const QByteArray path = QFile::encodeName(historyLockPath(historyFileURL(networkID)));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            release();
        QTimer::singleShot(hold, &m_context, [this] { release(); });
    }
    ~HeldLock() { release(); }
    bool isHeld() const { return m_fd >= 0; }
    void release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    QObject m_context;
};

class WriterFixture : public benchmark::Fixture {
public:
    static inline const QString gateway = test::homeGatewayMAC;
    static inline const QString cafe = QStringLiteral("00:1a:2b:3c:4d:5f");

    void SetUp(const benchmark::State&) override {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        m_router->clock = &m_clock;
        m_signIns.signIns.insert(gateway,
                                 RouterSignIn{QStringLiteral("admin"), QStringLiteral("secret")});
        m_signIns.signIns.insert(cafe,
                                 RouterSignIn{QStringLiteral("admin"), QStringLiteral("secret")});
        auto scan = std::make_unique<test::FakeScanSources>(m_clock);
        m_sources = scan.get();
        m_sources->network = test::homeNetwork();
        NetworkHistory history{gateway, std::nullopt, {}, std::nullopt};
        const QDateTime now = m_clock.now();
        m_sources->findings.arpRows.append(ARPEntry{QStringLiteral("192.168.1.1"), gateway, true});
        for (int i = 1; i <= 1000; ++i) {
            Device device;
            device.mac = macOf(i);
            device.ip = QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 2);
            device.vendor = QStringLiteral("Example Devices Inc.");
            device.hostname = QStringLiteral("host-%1.lan").arg(i);
            device.firstSeen = now.addDays(-200);
            for (int s = 100; s > 0; --s)
                device.sessions.append({now.addSecs(-s * 7200), now.addSecs(-s * 7200 + 3600)});
            device.lastSeen = now.addSecs(-3600);
            device.lastNameLookup = now;
            history.devices.insert(device.mac, device);
        }
        history.save();
        MonitorServices services = test::fakeMonitorServices(
            m_clock, std::move(scan), std::make_unique<test::ScriptedRouterDetector>(m_router),
            m_signIns);
        services.saveScannedHistory = &saveHistoryInBackground;
        m_monitor = std::make_unique<NetworkMonitor>(std::move(services));
        QCoro::waitFor(m_monitor->scan());
    }

    void TearDown(const benchmark::State&) override {
        m_monitor.reset();
        m_clock.advance(24h);
    }

    // Runs `operation` to its end and says the event loop's longest pause meanwhile.
    qint64 longestPause(const std::function<QCoro::Task<>()>& operation) {
        PauseMeter meter;
        QCoro::waitFor(operation());
        // What the operation handed on, up to its landing, counts as well.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return meter.longest();
    }

    // Runs `operation` with the locks of `held` taken by another program for 2.5 s, and reports
    // the event loop's longest pause.
    void measure(benchmark::State& state, const QStringList& held,
                 const std::function<QCoro::Task<>()>& operation) {
        qint64 longest = 0;
        for (auto _ : state) {
            std::vector<std::unique_ptr<HeldLock>> locks;
            for (const QString& networkID : held) {
                locks.push_back(std::make_unique<HeldLock>(networkID, 2500ms));
                if (!locks.back()->isHeld()) {
                    state.SkipWithError("couldn't hold the lock");
                    return;
                }
            }
            longest = std::max(longest, longestPause(operation));
        }
        state.counters["longest_pause_ms"] = double(longest);
    }

    QCoro::Task<> block() {
        Device device = m_monitor->history()->devices.value(macOf(7));
        co_await m_monitor->blockDevice(device, m_clock.now().addSecs(900));
    }

    QTemporaryDir m_home;
    test::ManualClock m_clock;
    std::shared_ptr<test::ScriptedRouter> m_router = std::make_shared<test::ScriptedRouter>();
    test::MemorySignInStore m_signIns;
    test::FakeScanSources* m_sources = nullptr;
    std::unique_ptr<NetworkMonitor> m_monitor;
};

BENCHMARK_DEFINE_F(WriterFixture, BlockOnLargeHistory)(benchmark::State& state) {
    measure(state, {}, [this] { return block(); });
}

BENCHMARK_DEFINE_F(WriterFixture, BlockUnderHeldLock)(benchmark::State& state) {
    measure(state, {gateway}, [this] { return block(); });
}

BENCHMARK_DEFINE_F(WriterFixture, EnterNetworkUnderHeldLock)(benchmark::State& state) {
    // A change not written yet of the network left, whose lock is held as well.
    m_monitor->setCustomName(macOf(3), QStringLiteral("Renamed"));
    m_sources->findings.arpRows.first().mac = cafe;
    measure(state, {gateway, cafe}, [this]() -> QCoro::Task<> {
        m_clock.advance(60s);
        co_await m_monitor->scan();
    });
}

BENCHMARK_DEFINE_F(WriterFixture, PollCleanUpUnderHeldLock)(benchmark::State& state) {
    // A recorded block that the router's next reading no longer shows.
    QCoro::waitFor(block());
    RouterSnapshot reading;
    reading.takenAt = m_clock.now();
    reading.blocked = QSet<QString>();
    RouterClient listed;
    listed.mac = macOf(7);
    reading.clients = {listed};
    measure(state, {gateway}, [this, reading]() -> QCoro::Task<> {
        m_monitor->applyRouterSnapshot(reading);
        co_return;
    });
}

// Each operation meets the lock once: it is held for 2.5 s from the start.
void onceInMilliseconds(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}

BENCHMARK_REGISTER_F(WriterFixture, BlockOnLargeHistory)->Apply(onceInMilliseconds);
BENCHMARK_REGISTER_F(WriterFixture, BlockUnderHeldLock)->Apply(onceInMilliseconds);
BENCHMARK_REGISTER_F(WriterFixture, EnterNetworkUnderHeldLock)->Apply(onceInMilliseconds);
BENCHMARK_REGISTER_F(WriterFixture, PollCleanUpUnderHeldLock)->Apply(onceInMilliseconds);

}  // namespace
}  // namespace velmora
