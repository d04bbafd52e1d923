#include "diagnostics/appblocktest.h"

#include "diagnostics/consoleoutput.h"
#include "diagnostics/environmentnumber.h"
#include "diagnostics/printedtexts.h"
#include "monitor/networkmonitor.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Why the last change did not show in the router's list: the change's failure, else the failed
// read-back of a change the router made (the list then still shows the state before it).
QString blockTestReason(const NetworkMonitor& monitor) {
    if (monitor.blockError())
        return *monitor.blockError();
    return monitor.blockReadBackError().value_or(QString());
}

}  // namespace

std::chrono::milliseconds blockTestDelay(const std::optional<QByteArray>& value) {
    const std::optional<double> seconds = value ? cLocaleNumber(*value) : std::nullopt;
    if (!seconds || std::isnan(*seconds) || *seconds <= 0)
        return std::chrono::milliseconds(0);
    const double milliseconds =
        std::min(*seconds * 1000, static_cast<double>(longestClockSleep.count()));
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(milliseconds)));
}

Device dummyBlockDevice(const QDateTime& now) {
    Device device;
    device.mac = dummyBlockMAC;
    device.firstSeen = now;
    device.lastSeen = now;
    return device;
}

QString quotedMACList(const QSet<QString>& macs) {
    return quotedList(macs.values());
}

QCoro::Task<> runAppBlockTest(MonitorServices services, LinePrinter print, LinePrinter warn) {
    Clock& clock = services.clock ? *services.clock : SystemClock::shared();
    NetworkMonitor monitor(std::move(services));
    // The first trouble is the one to tell; a later save may succeed or fail for another reason.
    std::optional<NetworkMonitor::SaveProblem> saveProblem;
    QObject::connect(&monitor, &NetworkMonitor::saveErrorChanged, &monitor, [&] {
        if (!saveProblem)
            saveProblem = monitor.saveProblem();
    });
    co_await monitor.prepare();
    print({QStringLiteral("after scan: router blocked list ="), quotedMACList(monitor.blockedMACs())});

    if (const std::chrono::milliseconds delay = blockTestDelay(environmentValue("CV_DELAY"));
        delay.count() > 0)
        co_await clock.sleep(delay);

    const QDateTime now = clock.now();
    co_await monitor.blockDevice(dummyBlockDevice(now), now.addSecs(dummyBlockLength.count()));
    print({QStringLiteral("block:"),
           monitor.blockedMACs().contains(dummyBlockMAC) ? QStringLiteral("OK")
                                                         : QStringLiteral("FAILED"),
           blockTestReason(monitor)});

    co_await monitor.unblockDevice(dummyBlockMAC);
    // A failed unblock sets the block error; the dummy missing from the list alone proves nothing
    // when the block never happened.
    const bool lifted = !monitor.blockError() && !monitor.blockedMACs().contains(dummyBlockMAC);
    print({QStringLiteral("unblock:"), lifted ? QStringLiteral("OK") : QStringLiteral("FAILED"),
           blockTestReason(monitor)});
    if (saveProblem)
        warn(folderWarning(saveProblem->folder, saveProblem->reason));
}

QCoro::Task<> runAppBlockTest() {
    co_await runAppBlockTest(systemMonitorServices(), printLine);
}

}  // namespace velmora
