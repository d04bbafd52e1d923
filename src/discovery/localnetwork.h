#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

class NetworkSources;

// The network this computer is on, as seen through the interface of its default route.
struct LocalNetwork {
    QString interface;
    QString ip;
    QString netmask;
    std::optional<QString> gateway;
    std::optional<QString> ssid;
    std::optional<QString> macAddress;

    bool operator==(const LocalNetwork&) const = default;

    // Blocks briefly; none when the computer has no usable IPv4 address.
    static std::optional<LocalNetwork> detect();
    static std::optional<LocalNetwork> detect(const NetworkSources& sources);

    // "192.168.1.0/24"; the ip unchanged when ip or netmask does not parse.
    QString cidr() const;

    // Every host address of the subnet but this computer's own, ascending; never more than the
    // /22 around this computer, so a wide network cannot turn a sweep into a flood.
    QList<std::uint32_t> scanHosts() const;
};

}  // namespace velmora
