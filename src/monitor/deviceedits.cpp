/*
 * Applies edits to single devices and keeps the stored history and the shown list in step. A name
 * or kind edit changes a copy of the record and passes it to storeEditedDevice, which writes it
 * back, refreshes the shown entry and saves. Without a history, or for an unknown MAC, such an
 * edit does nothing.
 */
#include "monitor/networkmonitor.h"

#include "model/addresses.h"

#include <algorithm>

namespace velmora {

void NetworkMonitor::setCustomName(const QString& mac, const QString& name) {
    if (!m_history || !m_history->devices.contains(mac))
        return;
    Device device = m_history->devices.value(mac);
    // Only spaces and tabs make a name blank; a line break counts as content.
    device.customName =
        trimSpacesAndTabs(name).isEmpty() ? std::nullopt : std::optional<QString>(name);
    storeEditedDevice(device);
}

void NetworkMonitor::setKindOverride(std::optional<DeviceKind> kind, const QString& mac) {
    if (!m_history || !m_history->devices.contains(mac))
        return;
    Device device = m_history->devices.value(mac);
    device.kindOverride = kind;
    storeEditedDevice(device);
}

void NetworkMonitor::forgetDevice(const QString& mac) {
    if (m_history) {
        m_history->devices.remove(mac);
        saveHistory();
    }
    // Runs even without a history, so the entry leaves the shown list either way.
    QList<Device> devices = m_devices;
    devices.removeIf([&](const Device& device) { return device.mac == mac; });
    setDevices(std::move(devices));
}

// Needs m_history to be set, which both callers check. The insert comes first because
// showStoredDevice reads the record back from the history.
void NetworkMonitor::storeEditedDevice(const Device& edited) {
    m_history->devices.insert(edited.mac, edited);
    showStoredDevice(edited.mac);
    saveHistory(edited.mac);
}

void NetworkMonitor::showStoredDevice(const QString& mac) {
    if (!m_history || !m_history->devices.contains(mac))
        return;
    const auto shown = std::find_if(m_devices.cbegin(), m_devices.cend(),
                                    [&](const Device& d) { return d.mac == mac; });
    if (shown == m_devices.cend())
        return;
    const Device device = m_history->devices.value(mac);
    if (*shown == device)
        return;
    QList<Device> devices = m_devices;
    devices[shown - m_devices.cbegin()] = device;
    setDevices(std::move(devices));
}

}  // namespace velmora
