// A second program keeping a network's history with a monitor of its own, as a second copy of the
// application would, for the tests of two programs lifting blocks on one router at once. The
// monitor's router is found by real detection among fake routers on 127.0.0.1; its network is the
// home network of the tests, whose gateway's MAC is the history's identity; its sign-in comes from
// memory:
//   velmora_monitorlifts GATEWAY_MAC USER PASSWORD NOW SERVER...
// NOW is the wall time it starts at, in seconds since the epoch, going on with real time from
// there. Each SERVER is a fake router's server as SCHEME:STANDS_FOR:PORT ("http:49000:40123"):
// the port it plays, and where it listens.
// Prints "ready", then for each line on standard input runs one task and answers "done", or
// "done: " and the block error it left:
//   scan          a scan, with its poll and expiry pass
//   expire        an expiry pass
//   unblock MAC   the user's unblock of the device
//   at SECONDS    moves the wall time to SECONDS since the epoch
//   quit          what quitting does: waits for the router changes under way and the saves
// Ends at the end of its input.
#include "fixedsignin.h"
#include "monitor/networkmonitor.h"
#include "router/routerdetection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

using namespace velmora;

// The wall time set last, gone on with real time; sleeps are real ones.
class SettableClock final : public Clock {
public:
    explicit SettableClock(qint64 seconds) { set(seconds); }
    void set(qint64 seconds) {
        m_start = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        m_since.start();
    }
    QDateTime now() const override { return m_start.addMSecs(m_since.elapsed()); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override {
        return SystemClock::shared().sleep(duration);
    }
    void callAfter(std::chrono::milliseconds duration, QObject* context,
                   std::function<void()> callback) override {
        SystemClock::shared().callAfter(duration, context, std::move(callback));
    }

private:
    QDateTime m_start;
    QElapsedTimer m_since;
};

class HomeScanSources final : public ScanSources {
public:
    explicit HomeScanSources(QString gatewayMAC) : m_gatewayMAC(std::move(gatewayMAC)) {}
    QCoro::Task<std::optional<LocalNetwork>> detectNetwork() override {
        co_return std::optional<LocalNetwork>(LocalNetwork{
            QStringLiteral("eth0"), QStringLiteral("192.168.1.10"),
            QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.1"),
            QStringLiteral("Home"), QStringLiteral("00:11:22:00:00:10")});
    }
    QCoro::Task<SweepFindings> sweep(LocalNetwork) override {
        SweepFindings findings;
        findings.arpRows = {{QStringLiteral("192.168.1.1"), m_gatewayMAC, true}};
        co_return findings;
    }
    QCoro::Task<NameFindings> resolveNames(QStringList) override { co_return NameFindings(); }

private:
    QString m_gatewayMAC;
};

class NoServiceFindings final : public ServiceFindings {
public:
    void start() override {}
    QDateTime startedAt() const override { return QDateTime::fromSecsSinceEpoch(0, Qt::UTC); }
    const QHash<QString, BonjourInfo>& byIP() const override { return m_none; }

private:
    QHash<QString, BonjourInfo> m_none;
};

class NoVendors final : public VendorSource {
public:
    QCoro::Task<VendorTable> load(bool) override { co_return VendorTable(); }
};

class NoUsage final : public UsageSource {
public:
    UsageSnapshot sample(const QString&) override { return UsageSnapshot(); }
    void storeTotals() override {}
};

// Detection on 127.0.0.1 among the fake routers' servers, whatever address the monitor names.
class LoopbackDetector final : public RouterDetector {
public:
    LoopbackDetector(QStringList servers, Clock& clock)
        : m_clock(clock) {
        m_makeHTTP = [servers](QString, bool secure, std::optional<int> port) {
            const QString host = QStringLiteral("127.0.0.1");
            auto http = std::make_unique<RouterHTTP>(host, secure, port);
            const QString wanted = (secure ? QStringLiteral("https:") : QStringLiteral("http:")) +
                                   QString::number(port.value_or(secure ? 443 : 80)) + u':';
            // Port 9 (discard) is closed on loopback: a port without a fake meets a refusal.
            quint16 target = 9;
            for (const QString& server : servers) {
                if (server.startsWith(wanted))
                    target = server.mid(wanted.size()).toUShort();
            }
            http->connectToLoopbackPortForTests(target);
            return http;
        };
    }
    QCoro::Task<RouterDetection> detect(QString) override {
        return detectRouter(QStringLiteral("127.0.0.1"), m_makeHTTP, m_clock);
    }

private:
    RouterHTTPFactory m_makeHTTP;
    Clock& m_clock;
};

void answer(const NetworkMonitor& monitor) {
    if (const std::optional<QString>& error = monitor.blockError())
        std::printf("done: %s\n", qPrintable(*error));
    else
        std::puts("done");
    std::fflush(stdout);
}

QCoro::Task<> run(NetworkMonitor& monitor, SettableClock& clock, QString line) {
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words == QStringList{QStringLiteral("scan")}) {
        co_await monitor.scan();
    } else if (words == QStringList{QStringLiteral("expire")}) {
        co_await monitor.expireBlocks();
    } else if (words.size() == 2 && words[0] == QLatin1String("unblock")) {
        co_await monitor.unblockDevice(words[1]);
    } else if (words == QStringList{QStringLiteral("quit")}) {
        co_await monitor.prepareToQuit();
    } else if (words.size() == 2 && words[0] == QLatin1String("at")) {
        clock.set(words[1].toLongLong());
    } else {
        std::puts("not understood");
        std::fflush(stdout);
        co_return;
    }
    answer(monitor);
}

// Runs one line, then lets the next one in.
QCoro::Task<> serve(NetworkMonitor& monitor, SettableClock& clock, QString line, bool& busy,
                    QSocketNotifier& input) {
    co_await run(monitor, clock, std::move(line));
    busy = false;
    input.setEnabled(true);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 6) {
        std::puts("usage: velmora_monitorlifts GATEWAY_MAC USER PASSWORD NOW SERVER...");
        return 2;
    }
    const QString gatewayMAC = arguments[1];
    SettableClock clock(arguments[4].toLongLong());
    FixedSignIn signIns(gatewayMAC, RouterSignIn{arguments[2], arguments[3]});
    MonitorServices services;
    services.clock = &clock;
    services.scanSources = std::make_unique<HomeScanSources>(gatewayMAC);
    services.serviceFindings = std::make_unique<NoServiceFindings>();
    services.vendorSource = std::make_unique<NoVendors>();
    services.usageSource = std::make_unique<NoUsage>();
    services.routerDetector = std::make_unique<LoopbackDetector>(arguments.mid(5), clock);
    services.signInStore = &signIns;
    services.saveScannedHistory = saveHistoryInBackground;
    NetworkMonitor monitor(std::move(services));

    // One line at a time, each task to its end before the next line is read: the event loop
    // runs meanwhile.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    bool busy = false;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        if (busy)
            return;
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        busy = true;
        input.setEnabled(false);
        serve(monitor, clock, QString::fromStdString(line), busy, input);
    });
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
