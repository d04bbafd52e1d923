#include "monitor/networkmonitor.h"
#include "router/keyringsigninstore.h"
#include "router/keyringitems.h"
#include "support/fakemonitorservices.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>

// The longest time the main thread stops serving its event loop while the monitor works with a
// sign-in kept in a locked keyring: scans with their poll, expiry passes over an ended block, the
// user's block, unlock and Settings requests. Uses the real keyring, which it locks, so it runs
// alone in a throw-away session:
//   scripts/test-session.sh build/bench/bench/velmora_bench --benchmark_filter=KeyringStall

namespace velmora {
namespace {

using namespace std::chrono_literals;

const QString gatewayMAC = QStringLiteral("02:00:5e:00:00:01");
const QString phoneMAC = QStringLiteral("02:00:5e:00:00:20");

std::int64_t threadCPUNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Counts the longest gap between the ticks of a 1 ms timer on the main thread, in wall time (what
// the user sees, including waits and the time a loaded machine gives other processes) and in the
// thread's own processor time (the work the program did in one go).
class StallMeter {
public:
    StallMeter() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.nsecsElapsed());
            m_since.restart();
            const std::int64_t cpu = threadCPUNanoseconds();
            m_longestBusy = std::max(m_longestBusy, cpu - m_cpuSince);
            m_cpuSince = cpu;
        });
        m_since.start();
        m_cpuSince = threadCPUNanoseconds();
        m_tick.start();
    }
    double longestMilliseconds() const { return double(m_longest) / 1e6; }
    double longestBusyMilliseconds() const { return double(m_longestBusy) / 1e6; }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    std::int64_t m_cpuSince = 0;
    std::int64_t m_longestBusy = 0;
};

template <typename T>
T finish(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto drive = [&]() -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result = true;
        } else {
            result = co_await std::move(task);
        }
        loop.quit();
    };
    QCoro::Task<> driving = drive();
    if (!result)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

class NoRouter final : public RouterDetector {
public:
    QCoro::Task<RouterDetection> detect(QString) override { co_return RouterDetection{}; }
};

void KeyringStall(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("VELMORA_TEST_KEYRING")) {
        state.SkipWithError("needs a throw-away keyring: run through scripts/test-session.sh");
        return;
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    test::ManualClock fakeTime;
    auto scan = std::make_unique<test::FakeScanSources>(fakeTime);
    scan->network = LocalNetwork{QStringLiteral("eth0"), QStringLiteral("192.168.1.10"),
                                 QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.1"),
                                 QStringLiteral("Home"), QStringLiteral("02:00:5e:00:00:10")};
    scan->findings.arpRows = {{QStringLiteral("192.168.1.1"), gatewayMAC, true},
                              {QStringLiteral("192.168.1.20"), phoneMAC, true}};
    if (storeRouterSignIn(QStringLiteral("admin"), QStringLiteral("secret"), gatewayMAC) !=
            keyringStatus::success ||
        !test::lockDefaultKeyring()) {
        state.SkipWithError("couldn't store a sign-in and lock the keyring");
        return;
    }
    // What each refresh of the blocking controls cost when it asked the keyring on this thread.
    QElapsedTimer synchronous;
    synchronous.start();
    const SignInLookup direct = KeyringSignInStore::lookUp(gatewayMAC, SignInAccess::mayPrompt);
    const double synchronousMilliseconds = double(synchronous.nsecsElapsed()) / 1e6;
    if (!direct.isLocked()) {
        state.SkipWithError("the keyring did not report the sign-in as locked");
        return;
    }

    double longest = 0;
    double longestBusy = 0;
    for (auto _ : state) {
        // A block that ended an hour ago, waiting to be lifted.
        NetworkHistory history = loadHistory(gatewayMAC);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        history.blocks = QMap<QString, BlockEntry>{{phoneMAC, BlockEntry{now.addSecs(-3600), now.addSecs(-7200)}}};
        history.save();

        MonitorServices services = test::fakeMonitorServices(
            fakeTime, std::make_unique<test::FakeScanSources>(*scan), std::make_unique<NoRouter>(),
            KeyringSignInStore::shared());
        services.clock = &SystemClock::shared();
        NetworkMonitor monitor(std::move(services));
        Device phone;
        phone.mac = phoneMAC;

        StallMeter meter;
        finish(monitor.scan());
        for (int round = 0; round < 5; ++round) {
            finish(monitor.expireBlocks());
            monitor.refreshSignInState();
            finish(monitor.unlockKeyring());
            finish(monitor.blockDevice(phone, now.addSecs(900)));
            finish(monitor.readStoredSignIn());
            finish(monitor.scan());
        }
        longest = std::max(longest, meter.longestMilliseconds());
        longestBusy = std::max(longestBusy, meter.longestBusyMilliseconds());
        if (monitor.signInState() != SignInState::locked || !monitor.expiryError(phoneMAC)) {
            state.SkipWithError("the monitor did not end with a locked keyring and a held block");
            return;
        }
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_busy_ms"] = longestBusy;
    state.counters["synchronous_lookup_ms"] = synchronousMilliseconds;
}
BENCHMARK(KeyringStall)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace velmora
