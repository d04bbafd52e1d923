#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace velmora::nl80211 {

// One Wi-Fi interface as the kernel's nl80211 family describes it.
struct WirelessInterface {
    int index = 0;
    QString name;
    std::optional<QString> ssid;  // none when not joined to a network

    bool operator==(const WirelessInterface&) const = default;
};

// Every Wi-Fi interface of the calling thread's network namespace; empty without Wi-Fi (or
// without the nl80211 family, as inside a container).
QList<WirelessInterface> wirelessInterfaces();

// Reads one interface out of an NL80211_CMD_NEW_INTERFACE message (generic netlink payload).
std::optional<WirelessInterface> parseInterfaceMessage(const QByteArray& payload);

}  // namespace velmora::nl80211
