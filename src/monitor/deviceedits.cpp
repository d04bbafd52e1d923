#include "monitor/networkmonitor.h"

#include "model/addresses.h"

#include <QCoroFuture>
#include <QPointer>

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
        saveHistoryOffThread();
    }
    QList<Device> devices = m_devices;
    devices.removeIf([&](const Device& device) { return device.mac == mac; });
    setDevices(std::move(devices));
}

void NetworkMonitor::storeEditedDevice(const Device& edited) {
    m_history->devices.insert(edited.mac, edited);
    showStoredDevice(edited.mac);
    saveHistoryOffThread(edited.mac);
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

void NetworkMonitor::saveHistoryOffThread(const std::optional<QString>& shownMAC) {
    if (!m_history)
        return;
    if (!m_services.saveScannedHistory) {
        saveHistory();
        if (shownMAC)
            showStoredDevice(*shownMAC);
        return;
    }
    QFuture<std::optional<QString>> saving = m_services.saveScannedHistory(*m_history);
    ++m_historySavesUnderWay;
    m_historyUnsaved = true;
    [](QPointer<NetworkMonitor> self, QString networkID, QFuture<std::optional<QString>> saving,
       std::optional<QString> mac) -> QCoro::Task<> {
        const std::optional<QString> failure = co_await saving;
        if (!self)
            co_return;
        --self->m_historySavesUnderWay;
        // A save of a network left meanwhile says nothing of the current one.
        if (!self->m_history || self->m_history->networkID != networkID)
            co_return;
        // With what another program saved meanwhile, and the changes made here while waiting.
        self->m_history->takeInSaves();
        self->noteHistorySave(failure);
        if (mac)
            self->showStoredDevice(*mac);
    }(QPointer<NetworkMonitor>(this), m_history->networkID, std::move(saving), shownMAC);
}

}  // namespace velmora
