// Runs one discovery probe in the network namespace it is started in and prints what it found,
// one fact per line, for the lab tests and for demos:
//   velmora_lab_probe detect
//   velmora_lab_probe sweep auto|datagram|raw|udp WAIT_MS   (then the neighbour table)
//   velmora_lab_probe netbios WAIT_MS IP...
//   velmora_lab_probe reverse IP...
//   velmora_lab_probe names IP...   (a scan's name step: reverse DNS and NetBIOS, then the
//                                    time it took and the addresses it never looked up)
//   velmora_lab_probe counters INTERFACE   (the byte counters as this namespace's sysfs shows them)
#include "discovery/arptable.h"
#include "discovery/localnetwork.h"
#include "discovery/netbios.h"
#include "discovery/pingsweep.h"
#include "discovery/reverselookup.h"
#include "monitor/monitorservices.h"
#include "platform/interfacecounters.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <thread>

namespace {

using namespace velmora;

QTextStream out(stdout);

QString orDash(const std::optional<QString>& text) {
    return text.value_or(QStringLiteral("-"));
}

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
    out << "socket " << (socket ? echoSocketKindName(socket->kind()) : "none") << '\n';
    const auto started = std::chrono::steady_clock::now();
    for (const QString& ip : pingSweep(network->scanHosts(), wait, std::move(socket),
                                           EchoSockets::system(), BlockingClock::system()))
        out << "answered " << ip << '\n';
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

int counters(const QString& interface) {
    const auto counters = interfaceByteCounters(interface);
    if (!counters)
        return 1;
    out << "counters " << counters->received << ' ' << counters->sent << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QString command = arguments.value(0);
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
        printNames(ReverseLookupBatch::start(arguments.mid(1))
                       ->waitForNames(QDeadlineTimer(QDeadlineTimer::Forever)));
        status = 0;
    } else if (command == u"names") {
        status = names(arguments.mid(1));
    } else if (command == u"counters" && arguments.size() == 2) {
        status = counters(arguments[1]);
    } else {
        QTextStream(stderr) << "usage: velmora_lab_probe detect | sweep KIND WAIT_MS | "
                               "netbios WAIT_MS IP... | reverse IP... | names IP... | "
                               "counters INTERFACE\n";
    }
    out.flush();
    return status;
}
