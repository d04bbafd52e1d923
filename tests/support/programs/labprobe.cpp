// Runs one discovery probe in the network namespace it is started in and prints what it found,
// one fact per line, for the lab tests and for demos:
//   velmora_lab_probe detect
//   velmora_lab_probe sweep auto|datagram|raw|udp WAIT_MS   (then the neighbour table)
//   velmora_lab_probe netbios WAIT_MS IP...
//   velmora_lab_probe reverse IP...
//   velmora_lab_probe names IP...   (a scan's name step: reverse DNS and NetBIOS, then the
//                                    time it took and the addresses it never looked up)
//   velmora_lab_probe counters INTERFACE   (the byte counters as this namespace's sysfs shows them)
//   velmora_lab_probe fetch HOST LIMIT_MS [DROP_AFTER_MS]   (a router client's GET of
//                                    http://HOST/ with that time limit, the client dropped after
//                                    DROP_AFTER_MS when given: how the request ended, the time it
//                                    took and the longest the event loop stood still meanwhile)
#include "discovery/arptable.h"
#include "discovery/localnetwork.h"
#include "discovery/netbios.h"
#include "discovery/pingsweep.h"
#include "discovery/reverselookup.h"
#include "monitor/monitorservices.h"
#include "platform/interfacecounters.h"
#include "router/routererror.h"
#include "router/routerhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <thread>

namespace {

using namespace velmora;

// Shared by the helpers below, none of which flushes it: the text is buffered, and `main` flushes
// it once a command has returned. A reader should therefore not count on seeing a line as soon as
// it is written.
QTextStream out(stdout);

// Puts "-" where a value is absent, so the `network` line keeps the same number of fields and the
// later ones don't shift to the left.
QString orDash(const std::optional<QString>& text) {
    return text.value_or(QStringLiteral("-"));
}

// Having no network is a valid finding here and exits with 0; `sweep`, which can't work without
// one, exits with 1.
int detect() {
    const auto network = LocalNetwork::detect();
    if (!network) {
        out << "network none\n";
        return 0;
    }
    out << "network " << network->interface << ' ' << network->ip << ' ' << network->netmask
        << ' ' << orDash(network->gateway) << ' ' << orDash(network->ssid) << ' '
        << orDash(network->macAddress) << ' ' << network->cidr() << ' '
        << network->scanHosts().size() << '\n';
    return 0;
}

// Any word other than the three named, "auto" included, falls through to `openBest`. The result
// may be null, which `sweep` reports as "none".
std::unique_ptr<EchoSocket> openSocket(const QString& kind) {
    EchoSockets& sockets = EchoSockets::system();
    if (kind == u"datagram")
        return sockets.open(EchoSocket::Kind::Datagram);
    if (kind == u"raw")
        return sockets.open(EchoSocket::Kind::Raw);
    if (kind == u"udp")
        return sockets.open(EchoSocket::Kind::UdpWakeUp);
    return sockets.openBest();
}

int sweep(const QString& kind, std::chrono::milliseconds wait) {
    const auto network = LocalNetwork::detect();
    if (!network) {
        out << "network none\n";
        return 1;
    }
    std::unique_ptr<EchoSocket> socket = openSocket(kind);
    // Has to come before the sweep, which takes the socket by move: afterwards the pointer is null
    // and the kind could no longer be read.
    out << "socket " << (socket ? echoSocketKindName(socket->kind()) : "none") << '\n';
    const auto started = std::chrono::steady_clock::now();
    for (const QString& ip : pingSweep(network->scanHosts(), wait, std::move(socket),
                                           EchoSockets::system(), BlockingClock::system()))
        out << "answered " << ip << '\n';
    // This pause lies inside the measured span, so the "elapsed" printed below is at least 500 ms
    // even when the sweep itself takes almost no time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const ARPEntry& entry : readARPTable(network->interface))
        out << "arp " << entry.ip << ' ' << entry.mac << ' '
            << (entry.isFresh ? "fresh" : "stale") << '\n';
    const auto elapsed = std::chrono::steady_clock::now() - started;
    out << "elapsed " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
        << '\n';
    return 0;
}

void printNames(const QMap<QString, QString>& names) {
    for (auto name = names.cbegin(); name != names.cend(); ++name)
        out << "name " << name.key() << ' ' << name.value() << '\n';
}

int names(const QStringList& ips) {
    const std::unique_ptr<ScanSources> sources = systemScanSources();
    const auto started = std::chrono::steady_clock::now();
    // `waitFor` runs an event loop until the task ends, so no `exec` is needed, and `sources`
    // outlives the lookup that uses it.
    const NameFindings found = QCoro::waitFor(sources->resolveNames(ips));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    printNames(found.hostNames);
    for (auto name = found.netbiosNames.cbegin(); name != found.netbiosNames.cend(); ++name)
        out << "netbios " << name.key() << ' ' << name.value() << '\n';
    for (const QString& ip : found.notLookedUp)
        out << "skipped " << ip << '\n';
    out << "elapsed " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
        << '\n';
    return 0;
}

// An interface without readable counters prints nothing and gives 1, which keeps it distinct from
// one whose counters are both 0.
int counters(const QString& interface) {
    const auto counters = interfaceByteCounters(interface);
    if (!counters)
        return 1;
    out << "counters " << counters->received << ' ' << counters->sent << '\n';
    return 0;
}

// Turns a router error into text, so that `fetch` prints an outcome either way. `http` is used
// only to start the request and not after the `co_await`, because the drop timer in `fetch` may
// have destroyed the client by then.
QCoro::Task<QString> requestOutcome(RouterHTTP* http, std::chrono::milliseconds limit) {
    try {
        const RouterHTTP::Response reply =
            co_await http->request(RouterRequest::get(QStringLiteral("/")).timeout(limit));
        co_return QStringLiteral("reply ") + QString::number(reply.status);
    } catch (const RouterError& error) {
        const bool unreachable = error.kind() == RouterError::Kind::unreachable;
        co_return (unreachable ? QStringLiteral("unreachable ") : QStringLiteral("failed ")) +
            error.text().value_or(error.description());
    }
}

// Measures stalls with a 10 ms timer on the same event loop as the request: whatever blocks the
// loop delays the next beat, and the widest distance between two beats is the stall. Even an
// unblocked loop thus reports about 10, not 0.
int fetch(const QString& host, std::chrono::milliseconds limit,
          std::optional<std::chrono::milliseconds> dropAfter) {
    auto http = std::make_unique<RouterHTTP>(host, false);
    QElapsedTimer sinceBeat;
    qint64 longestGap = 0;
    int beats = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        // `restart` returns the time since the last beat and begins the next span. Beats at 10, 20
        // and 220 ms give 10, 10 and 200, so 200 is kept.
        longestGap = std::max(longestGap, sinceBeat.restart());
        ++beats;
    });
    // Started before the heartbeat because `restart` needs a timer that is already running.
    sinceBeat.start();
    heartbeat.start();
    QElapsedTimer elapsed;
    elapsed.start();
    // The timer has no context object and refers to the local `http`, so the event loop must not
    // run again after `fetch` returns. If it fires during the extra beats below, the outcome is
    // already settled.
    if (dropAfter)
        QTimer::singleShot(*dropAfter, [&http] { http.reset(); });
    const QString outcome = QCoro::waitFor(requestOutcome(http.get(), limit));
    // Read before the extra beats, which would otherwise add some 20 ms to the request's time.
    const qint64 took = elapsed.elapsed();
    // Two more beats, so a stall at the very end is measured too.
    QEventLoop loop;
    const int beatsAtEnd = beats;
    // Slots run in the order they were connected, so `beats` already includes the current beat
    // here: with 37 at the end, the loop quits at 39.
    QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
        if (beats >= beatsAtEnd + 2)
            loop.quit();
    });
    loop.exec();
    out << "outcome " << outcome << '\n';
    out << "elapsed " << took << '\n';
    out << "stall " << longestGap << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Without the program name the command is at index 0, and the sizes checked below count it:
    // "sweep auto 1000" has size 3.
    const QStringList arguments = application.arguments().mid(1);
    // `value` gives an empty string when there are no arguments, which matches no command and ends
    // in the usage text.
    const QString command = arguments.value(0);
    // Stays 2 only when no command matched.
    int status = 2;
    if (command == u"detect") {
        status = detect();
    } else if (command == u"sweep" && arguments.size() == 3) {
        status = sweep(arguments[1], std::chrono::milliseconds(arguments[2].toInt()));
    } else if (command == u"netbios" && arguments.size() >= 2) {
        printNames(queryNetBIOSNames(arguments.mid(2),
                                     std::chrono::milliseconds(arguments[1].toInt())));
        status = 0;
    } else if (command == u"reverse") {
        // There is no deadline here: the command ends only when the lookups do.
        printNames(ReverseLookupBatch::start(arguments.mid(1))
                       ->waitForNames(QDeadlineTimer(QDeadlineTimer::Forever)));
        status = 0;
    } else if (command == u"names") {
        status = names(arguments.mid(1));
    } else if (command == u"counters" && arguments.size() == 2) {
        status = counters(arguments[1]);
    } else if (command == u"fetch" && (arguments.size() == 3 || arguments.size() == 4)) {
        // Left empty, it makes `fetch` set no drop timer; a given 0 still drops the client, as
        // soon as the event loop runs.
        std::optional<std::chrono::milliseconds> dropAfter;
        if (arguments.size() == 4)
            dropAfter = std::chrono::milliseconds(arguments[3].toInt());
        status = fetch(arguments[1], std::chrono::milliseconds(arguments[2].toInt()), dropAfter);
    } else {
        QTextStream(stderr) << "usage: velmora_lab_probe detect | sweep KIND WAIT_MS | "
                               "netbios WAIT_MS IP... | reverse IP... | names IP... | "
                               "counters INTERFACE | fetch HOST LIMIT_MS [DROP_AFTER_MS]\n";
    }
    out.flush();
    return status;
}
