#include "diagnostics/appblocktest.h"

#include "diagnostics/consoleoutput.h"
#include "diagnostics/environmentnumber.h"
#include "diagnostics/leftonrouter.h"
#include "diagnostics/printedtexts.h"
#include "monitor/networkmonitor.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace velmora {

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

namespace {

// Whether the monitor's blocked list speaks for the router about the dummy after the last change.
bool listTells(const NetworkMonitor& monitor) {
    const NetworkMonitor::BlockListAfterChange list = monitor.blockListAfterChange();
    return list != NetworkMonitor::BlockListAfterChange::unknown &&
           list != NetworkMonitor::BlockListAfterChange::silent;
}

}  // namespace

QString quotedMACList(const QSet<QString>& macs) {
    return quotedList(macs.values());
}

BlockTestLine blockTestLine(bool blocking, const QSet<QString>& blockedMACs, bool listTells,
                            const std::optional<QString>& blockError,
                            const std::optional<QString>& readBackError) {
    const bool listed = blockedMACs.contains(dummyBlockMAC);
    BlockTestLine line;
    line.ok = blocking ? listed : !listed && listTells;
    if (blockError)
        line.reason = *blockError;
    else if (readBackError)
        line.reason = *readBackError;
    else if (!line.ok && blocking)
        line.reason = QStringLiteral("The router's blocked list doesn't show the device.");
    else if (!line.ok)
        line.reason =
            listed ? QStringLiteral("The router's blocked list still shows the device.")
                   : QStringLiteral("The router's blocked list wasn't read after the unblock.");
    return line;
}

QStringList BlockTestLine::items(const QString& label) const {
    return {label, ok ? QStringLiteral("OK") : QStringLiteral("FAILED"), reason};
}

QCoro::Task<> runAppBlockTest(MonitorServices services, LinePrinter print,
                              std::shared_ptr<ModeInterruption> interruption, LinePrinter warn) {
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

    // From the block on, a signal waits for the unblock: the two go together, as the run's own
    // way back.
    const ModeInterruption::Guard changingRouter(*interruption);
    const QDateTime now = clock.now();
    Device dummy = dummyBlockDevice(now);
    const QDateTime until = now.addSecs(dummyBlockLength.count());
    // The block's record, with its end, is on disk before the router hears of the block, and
    // stays there when the process is cut off before the unblock.
    leftonrouter::note(QStringLiteral("the test's block of ") + dummyBlockMAC +
                       QStringLiteral("; its record stays in this network's history, and the "
                                      "application lifts the block when it runs on this "
                                      "network once the block has ended (") +
                       QString::number(dummyBlockLength.count()) +
                       QStringLiteral(" s after it was made)"));
    co_await monitor.blockDevice(std::move(dummy), until);
    print(blockTestLine(true, monitor.blockedMACs(), listTells(monitor),
                        monitor.blockError(), monitor.blockReadBackError())
              .items(QStringLiteral("block:")));

    co_await monitor.unblockDevice(dummyBlockMAC);
    // What stays now is told by the line printed.
    leftonrouter::clear();
    print(blockTestLine(false, monitor.blockedMACs(), listTells(monitor),
                        monitor.blockError(), monitor.blockReadBackError())
              .items(QStringLiteral("unblock:")));
    if (saveProblem)
        warn(folderWarning(saveProblem->folder, saveProblem->reason));
}

QCoro::Task<> runAppBlockTest(std::shared_ptr<ModeInterruption> interruption) {
    co_await runAppBlockTest(systemMonitorServices(), printLine, std::move(interruption));
}

}  // namespace velmora
