// A scan's name step against a name server that takes reverse queries and never answers, in the
// lab: for 10, 206, 250 and 1,000 addresses, the time the step takes and how many lookups it had
// to leave for a later scan; and a whole "velmora --scan" of a small lab behind such a server.
// Needs root (the lab); every packet stays inside the lab's namespaces.
#include "support/lab.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace velmora::test;

LabConfig silentLab(int hosts) {
    LabConfig config;
    for (int index = 0; index < hosts; ++index)
        config.hosts.append(
            labHost(QStringLiteral("00:1b:63:00:02:%1").arg(index, 2, 16, QLatin1Char('0'))));
    config.hosts.first().mac = QStringLiteral("02:00:00:00:00:10");
    config.silentNameServer = true;
    return config;
}

// The lab built, or none (and the benchmark skipped, saying why).
std::unique_ptr<Lab> usableLab(benchmark::State& state, const LabConfig& config) {
    if (const QString reason = Lab::unavailableReason(); !reason.isEmpty()) {
        state.SkipWithError(reason.toStdString().c_str());
        return nullptr;
    }
    auto lab = std::make_unique<Lab>(config);
    if (!lab->isReady()) {
        state.SkipWithError(lab->error().toStdString().c_str());
        return nullptr;
    }
    return lab;
}

void NameStepWithSilentNameServer(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::unique_ptr<Lab> built = usableLab(state, silentLab(1));
    if (!built)
        return;
    const Lab& lab = *built;
    QStringList ips;
    for (int i = 0; i < count; ++i)
        ips.append(QStringLiteral("10.77.%1.%2").arg(i / 250).arg(i % 250 + 1));
    double seconds = 0;
    int skipped = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const LabRunResult result =
            lab.run(lab.thisComputer(),
                    QStringList{QStringLiteral(VELMORA_LABPROBE), QStringLiteral("names")} + ips,
                    LabRunOptions{false, std::chrono::minutes(10)});
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(wall.count());
        seconds = wall.count();
        skipped = int(result.output.count("skipped "));
        if (!result.finished)
            state.SkipWithError("the probe did not finish");
    }
    state.counters["seconds"] = seconds;
    state.counters["left_for_later"] = skipped;
}
BENCHMARK(NameStepWithSilentNameServer)
    ->Arg(10)->Arg(206)->Arg(250)->Arg(1000)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole command-line scan of a lab of eight hosts behind a silent name server: every
// device's name is due, as on a first scan.
void ScanWithSilentNameServer(benchmark::State& state) {
    const std::unique_ptr<Lab> built = usableLab(state, silentLab(8));
    if (!built)
        return;
    const Lab& lab = *built;
    QTemporaryDir home;
    writeLabVendorCache(home.path(), "00:1B:63\tApple\tApple, Inc.\n");
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const LabRunResult result = lab.run(
            lab.thisComputer(),
            labHomeEnvironment(home.path()) +
                QStringList{QStringLiteral("VELMORA_VENDOR_SOURCES=manuf=http://127.0.0.1:9/manuf"),
                            QStringLiteral(VELMORA_EXECUTABLE), QStringLiteral("--scan")},
            LabRunOptions{false, std::chrono::minutes(10)});
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(wall.count());
        state.counters["seconds"] = wall.count();
        state.counters["rows"] = double(result.output.count(" | ") / 9);
        if (!result.finished)
            state.SkipWithError("the scan did not finish");
    }
}
BENCHMARK(ScanWithSilentNameServer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
