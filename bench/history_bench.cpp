// The history store at 100, 1,000 and 10,000 devices with 100 sessions each (the budget: load and
// save of 1,000 × 100 within 100 ms), a save merging another program's, and one that finds the
// lock held. Counters: the file's size, and for the load the resident memory it leaves behind,
// which should stay proportional to the file.
#include "model/networkhistory.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {
namespace {

NetworkHistory largeHistory(int devices) {
    NetworkHistory history{"00:1a:2b:3c:4d:5e", "Home", {}, QMap<QString, BlockEntry>()};
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int d = 0; d < devices; ++d) {
        Device device;
        device.mac = QStringLiteral("02:00:00:%1:%2:%3")
                         .arg(d / 65536, 2, 16, QLatin1Char('0'))
                         .arg(d / 256 % 256, 2, 16, QLatin1Char('0'))
                         .arg(d % 256, 2, 16, QLatin1Char('0'));
        device.ip = QStringLiteral("10.%1.%2.%3").arg(d / 62500).arg(d / 250 % 250).arg(d % 250 + 1);
        device.hostname = QStringLiteral("host-%1.lan").arg(d);
        device.vendor = QStringLiteral("Example Devices Inc.");
        device.services = {QStringLiteral("_http._tcp")};
        device.routerUsage = RouterDeviceUsage{1234.5, 99.25, 123456789, 4567};
        device.firstSeen = start;
        for (int s = 0; s < 100; ++s)
            device.sessions.append({start.addSecs(s * 7200), start.addSecs(s * 7200 + 3600)});
        device.lastSeen = device.sessions.last().end.value();
        history.devices.insert(device.mac, device);
    }
    return history;
}

double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// The heap in use, which unlike the resident size does not hide what reuses freed memory.
double heapMegabytes() {
    return double(::mallinfo2().uordblks) / 1e6;
}

// The highest resident size since the last reset (resetPeak()).
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1e3;
    }
    return 0;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

class HistoryFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State& state) override {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        m_history = largeHistory(int(state.range(0)));
        m_history.save();
        m_fileMegabytes = double(QFile(historyFileURL(m_history.networkID)).size()) / 1e6;
    }
    void TearDown(const benchmark::State&) override { m_history = {}; }

    QTemporaryDir m_home;
    NetworkHistory m_history;
    double m_fileMegabytes = 0;
};

BENCHMARK_DEFINE_F(HistoryFixture, Save)(benchmark::State& state) {
    for (auto _ : state)
        m_history.save();
    state.counters["file_MB"] = m_fileMegabytes;
}

// The save of a program that finds the file changed by another since its load (a command-line
// mode beside the application): it reads the file again and lays its own change over it.
BENCHMARK_DEFINE_F(HistoryFixture, SaveOverAnother)(benchmark::State& state) {
    NetworkHistory mine = loadHistory(m_history.networkID);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NetworkHistory other = loadHistory(m_history.networkID);
        other.devices.first().customName = QString::number(++round);
        other.save();
        mine.devices.last().customName = QString::number(round);
        state.ResumeTiming();
        mine.save();
    }
}

// The save of a program that finds the lock held by another that does not let go (one stopped
// with Ctrl-Z in the middle of its save): it gives up after historyLockWait, writing nothing. A
// lock taken through a descriptor of its own stands for the other program: flock() holders are
// open files, not processes.
BENCHMARK_DEFINE_F(HistoryFixture, SaveUnderHeldLock)(benchmark::State& state) {
    const QByteArray lockPath =
        QFile::encodeName(historyLockPath(historyFileURL(m_history.networkID)));
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (held < 0 || ::flock(held, LOCK_EX | LOCK_NB) != 0) {
        state.SkipWithError("couldn't hold the lock");
        return;
    }
    int refused = 0;
    for (auto _ : state) {
        m_history.devices.first().customName = QString::number(refused);
        refused += m_history.save() ? 0 : 1;
    }
    ::close(held);
    state.counters["refused"] = refused;
}

BENCHMARK_DEFINE_F(HistoryFixture, Load)(benchmark::State& state) {
    double kept = 0;
    double peak = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        const double heapBefore = heapMegabytes();
        resetPeak();
        NetworkHistory loaded = loadHistory(m_history.networkID);
        kept = std::max(kept, heapMegabytes() - heapBefore);
        // Only a first pass into fresh memory raises the peak; later ones reuse what the
        // allocator kept.
        peak = std::max(peak, peakMegabytes() - before);
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["file_MB"] = m_fileMegabytes;
    // What one loaded copy keeps resident, and the most the load held at once on the way (the
    // saved record itself is held beside both).
    state.counters["kept_MB"] = kept;
    state.counters["peak_MB"] = peak;
}

BENCHMARK_DEFINE_F(HistoryFixture, Encode)(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeHistory(m_history));
}

BENCHMARK_DEFINE_F(HistoryFixture, Decode)(benchmark::State& state) {
    QFile file(historyFileURL(m_history.networkID));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeHistory(bytes));
}

// The budgeted size in the middle; each row a separate fixture so the big one is built once.
#define VELMORA_HISTORY_SIZES ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK_REGISTER_F(HistoryFixture, Save) VELMORA_HISTORY_SIZES;
BENCHMARK_REGISTER_F(HistoryFixture, SaveOverAnother) VELMORA_HISTORY_SIZES;
BENCHMARK_REGISTER_F(HistoryFixture, SaveUnderHeldLock)
    ->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(HistoryFixture, Load) VELMORA_HISTORY_SIZES;
BENCHMARK_REGISTER_F(HistoryFixture, Encode) VELMORA_HISTORY_SIZES;
BENCHMARK_REGISTER_F(HistoryFixture, Decode) VELMORA_HISTORY_SIZES;

}  // namespace
}  // namespace velmora
