/*
 * Runs a console network scan and turns its result into text lines. The command prepares a
 * monitor, waits, scans again and passes the monitor's network, vendor count and devices to the
 * report, which formats each device as one row. The two formatters work on plain values alone and
 * need no running monitor.
 */
#include "diagnostics/scancommand.h"

#include "diagnostics/consoleoutput.h"
#include "model/addresses.h"
#include "model/devicekind.h"
#include "monitor/networkmonitor.h"

namespace velmora {

QString scanRow(const Device& device) {
    const QStringList columns{
        device.isOnline() ? QStringLiteral("●") : QStringLiteral("○"),
        device.ip,
        device.mac,
        device.displayName(),
        device.vendorLabel(),
        device.kindLabel(),
        category(device.effectiveKind()),
        device.vendor.value_or(QStringLiteral("-")),
        device.model.value_or(QStringLiteral("-")),
        device.services.join(u','),
    };
    return columns.join(QStringLiteral(" | "));
}

QStringList scanReport(const std::optional<LocalNetwork>& network, qsizetype vendorCount,
                       QList<Device> devices) {
    // A missing network and one without an SSID both show "?", but only the missing one leaves the
    // CIDR empty too.
    const QString ssid = network && network->ssid ? *network->ssid : QStringLiteral("?");
    const QString cidr = network ? network->cidr() : QString();
    QStringList lines{QStringLiteral("Network: ") + ssid + u' ' + cidr +
                      QStringLiteral(" — vendors loaded: ") + QString::number(vendorCount)};
    // The list was passed by value, so sorting leaves the caller's order alone.
    sortDevicesByIPv4(devices);
    for (const Device& device : devices)
        lines.append(scanRow(device));
    return lines;
}

QCoro::Task<> runScanCommand() {
    NetworkMonitor monitor;
    co_await monitor.prepare();
    co_await SystemClock::shared().sleep(scanSettleTime);
    co_await monitor.scan();
    for (const QString& line : scanReport(monitor.network(), monitor.vendorCount(), monitor.devices()))
        printLine({line});
}

}  // namespace velmora
