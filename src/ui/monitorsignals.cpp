/*
 * Ties one callback to the monitor's change signals, so a view can refresh through a single
 * function whichever value changed.
 */
#include "ui/monitorsignals.h"

namespace velmora {

void onMonitorChanges(const NetworkMonitor& monitor, QObject* receiver, MonitorChanges changes,
                      std::function<void()> refresh) {
    using Signal = void (NetworkMonitor::*)();
    // One array can hold them because these signals share a signature without parameters. A signal
    // added to the monitor reaches the views only once it is listed here.
    static constexpr Signal everyButUsage[] = {
        &NetworkMonitor::devicesChanged,          &NetworkMonitor::networkChanged,
        &NetworkMonitor::isScanningChanged,       &NetworkMonitor::lastScanChanged,
        &NetworkMonitor::statusChanged,           &NetworkMonitor::vendorCountChanged,
        &NetworkMonitor::scanIntervalChanged,     &NetworkMonitor::routerStatusChanged,
        &NetworkMonitor::routerBusyChanged,       &NetworkMonitor::routerLinksChanged,
        &NetworkMonitor::routerLastUpdateChanged, &NetworkMonitor::blockedMACsChanged,
        &NetworkMonitor::blockInProgressChanged,  &NetworkMonitor::blockErrorChanged,
        &NetworkMonitor::saveErrorChanged,        &NetworkMonitor::signInStateChanged,
        &NetworkMonitor::expiryErrorsChanged,
    };
    // The receiver is the connection's context, so the calls end when it is destroyed and the
    // callback may capture it.
    for (Signal signal : everyButUsage)
        QObject::connect(&monitor, signal, receiver, refresh);
    if (changes == MonitorChanges::all)
        QObject::connect(&monitor, &NetworkMonitor::usageChanged, receiver, refresh);
}

}  // namespace velmora
