// The sweep and neighbour-table read of one scan, through each kind of echo socket, against other
// host-discovery tools, in one lab with the same live hosts on a /24 and on a /22. Wall time, CPU
// time and hosts found per run; the scan's floor is two collection windows of 1.5 s plus the
// 0.5 s pause before the read. The machine's neighbour table keeps its own limit; the second
// argument, when not 0, leaves only that many of its entries free (the rest held by other
// neighbours, as on a machine with containers), which a /22 sweep needs more than. Needs root (the lab); every packet stays inside the lab's
// namespaces. Skipped, each with its reason, without root or without the other tools
// (scripts/install-deps.sh bench installs them).
#include "discovery/arptable.h"
#include "discovery/localnetwork.h"
#include "discovery/pingsweep.h"
#include "model/addresses.h"
#include "support/lab.h"

#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace {

using namespace velmora;
using namespace velmora::test;
using std::chrono::milliseconds;

constexpr int liveHosts = 20;  // besides this computer, the router and one host ignoring pings
constexpr double floorSeconds = 2 * 1.5 + 0.5;

// The same devices on either subnet; on the /22 they are spread over all four /24s.
LabConfig benchLab(int prefix) {
    LabConfig config;
    config.subnet = QStringLiteral("10.77.0.0/%1").arg(prefix);
    // As the program finds it: each kind of socket measured below may be opened.
    for (int index = 0; index < liveHosts + 2; ++index) {
        LabHostSpec host =
            labHost(QStringLiteral("00:1b:63:00:01:%1").arg(index, 2, 16, QLatin1Char('0')));
        if (prefix == 22)
            host.ip = formatIPv4(*parseIPv4(u"10.77.0.0") + 10 + std::uint32_t(index) * 46);
        config.hosts.append(host);
    }
    config.hosts.first().allowsICMPDatagrams = true;
    config.hosts.last().ignoresPing = true;
    return config;
}

double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Outcome {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    int hostsFound = 0;
};

Outcome sweepAndRead(const Lab& lab, EchoSocket::Kind kind) {
    const LabNamespaceEntry entry(lab.thisComputer().namespaceName);
    if (!entry.entered())
        return {};
    const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
    const auto started = std::chrono::steady_clock::now();
    const auto network = LocalNetwork::detect();
    if (!network)
        return {};
    EchoSockets& sockets = EchoSockets::system();
    std::unique_ptr<EchoSocket> socket = sockets.open(kind);
    if (!socket)
        return {};
    QSet<QString> found = pingSweep(network->scanHosts(), milliseconds(1500), std::move(socket),
                                    sockets, BlockingClock::system());
    std::this_thread::sleep_for(milliseconds(500));
    for (const ARPEntry& row : readARPTable(network->interface)) {
        if (row.isFresh)
            found.insert(row.ip);
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    return {wall.count(), cpuSeconds(RUSAGE_THREAD) - cpuBefore, int(found.size())};
}

Outcome runTool(const Lab& lab, const QStringList& command) {
    static const QRegularExpression address(QStringLiteral("\\b10\\.77\\.\\d+\\.\\d+\\b"));
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto started = std::chrono::steady_clock::now();
    const LabRunResult result = lab.run(lab.thisComputer(), command);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    QSet<QString> found;
    for (const auto& match : address.globalMatch(QString::fromUtf8(result.output)))
        found.insert(match.captured());
    found.remove(lab.thisComputer().ip);
    return {wall.count(), cpuSeconds(RUSAGE_CHILDREN) - cpuBefore, int(found.size())};
}

void report(benchmark::State& state, const std::vector<Outcome>& outcomes) {
    double cpu = 0, hosts = 0;
    for (const Outcome& outcome : outcomes) {
        cpu += outcome.cpuSeconds;
        hosts += outcome.hostsFound;
    }
    state.counters["cpu_ms"] = 1000 * cpu / double(outcomes.size());
    state.counters["hosts"] = hosts / double(outcomes.size());
    state.counters["expected"] = liveHosts + 2;  // the router and the host ignoring pings too
}

template <typename Probe>
void measure(benchmark::State& state, Probe probe) {
    if (const QString reason = Lab::unavailableReason(); !reason.isEmpty()) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    Lab lab(benchLab(int(state.range(0))));
    if (!lab.isReady()) {
        state.SkipWithError(lab.error().toStdString().c_str());
        return;
    }
    const int freeRoom = int(state.range(1));
    std::vector<Outcome> outcomes;
    for (auto _ : state) {
        lab.flushNeighbours(lab.thisComputer());  // every run starts knowing nobody
        if (freeRoom > 0 && !lab.crowdNeighbourTable(freeRoom)) {
            state.SkipWithError("the neighbour table could not be filled");
            return;
        }
        const Outcome outcome = probe(lab);
        state.SetIterationTime(outcome.wallSeconds);
        outcomes.push_back(outcome);
    }
    report(state, outcomes);
}

bool installed(const char* tool) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"),
                                                                       QStringLiteral("/usr/bin")})
                .isEmpty();
}

QString labCIDR(const Lab& lab) {
    return QStringLiteral("10.77.0.0/%1").arg(lab.prefixLength());
}

void BM_NmapPingScan(benchmark::State& state) {
    if (!installed("nmap"))
        return state.SkipWithError("nmap is not installed");
    measure(state, [](const Lab& lab) {
        return runTool(lab, {QStringLiteral("nmap"), QStringLiteral("-sn"), QStringLiteral("-n"),
                             labCIDR(lab)});
    });
}

void BM_ArpScan(benchmark::State& state) {
    if (!installed("arp-scan"))
        return state.SkipWithError("arp-scan is not installed");
    measure(state, [](const Lab& lab) {
        return runTool(lab, {QStringLiteral("arp-scan"), QStringLiteral("--quiet"),
                             QStringLiteral("--interface=") + Lab::interfaceName(),
                             QStringLiteral("--localnet")});
    });
}

void BM_Fping(benchmark::State& state) {
    if (!installed("fping"))
        return state.SkipWithError("fping is not installed");
    measure(state, [](const Lab& lab) {
        return runTool(lab, {QStringLiteral("fping"), QStringLiteral("-a"), QStringLiteral("-q"),
                             QStringLiteral("-g"), labCIDR(lab)});
    });
}

// Prefix, free room of the neighbour table (0: as the machine has it).
void onSubnets(benchmark::internal::Benchmark* sweep) {
    sweep->Args({24, 0})->Args({22, 0})->Args({22, 600})->ArgNames({"prefix", "free"});
    sweep->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

#define VELMORA_SWEEP_BENCHMARK(name) BENCHMARK(name)->Apply(onSubnets)

// One benchmark per kind of socket: BM_VelmoraSweep_datagram/24, ..._raw/22, ..._udp/22, ...
const bool velmoraSweepsRegistered = [] {
    for (auto kind :
         {EchoSocket::Kind::Datagram, EchoSocket::Kind::Raw, EchoSocket::Kind::UdpWakeUp}) {
        const std::string name = std::string("BM_VelmoraSweep_") + echoSocketKindName(kind);
        benchmark::RegisterBenchmark(name.c_str(), [kind](benchmark::State& state) {
            measure(state, [kind](const Lab& lab) { return sweepAndRead(lab, kind); });
            state.counters["floor_ms"] = 1000 * floorSeconds;
        })->Apply(onSubnets);
    }
    return true;
}();

VELMORA_SWEEP_BENCHMARK(BM_NmapPingScan);
VELMORA_SWEEP_BENCHMARK(BM_ArpScan);
VELMORA_SWEEP_BENCHMARK(BM_Fping);

}  // namespace
