#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

// The route that carries traffic off the local network.
struct DefaultRoute {
    QString interface;
    // None when the route has no next hop (a point-to-point link, a route straight onto the LAN).
    std::optional<std::uint32_t> gateway;

    bool operator==(const DefaultRoute&) const = default;
};

// What one interface carries, each part absent when the interface has none.
struct InterfaceAddresses {
    std::optional<QString> ip;
    std::optional<QString> netmask;
    std::optional<QString> mac;

    bool operator==(const InterfaceAddresses&) const = default;
};

// The operating-system facts the local network is assembled from. All calls block briefly and
// read the network namespace of the calling thread.
class NetworkSources {
public:
    virtual ~NetworkSources() = default;

    virtual std::optional<DefaultRoute> defaultRoute() const = 0;
    // None when the interface list cannot be read at all; all parts absent when no entry of
    // that name exists.
    virtual std::optional<InterfaceAddresses> interfaceAddresses(const QString& interface) const = 0;
    // The first Wi-Fi interface, none without one.
    virtual std::optional<QString> wirelessInterface() const = 0;
    // The name of the Wi-Fi network the interface is joined to; none when it is not Wi-Fi or
    // not joined.
    virtual std::optional<QString> wirelessNetworkName(const QString& interface) const = 0;
};

// The running system's sources.
const NetworkSources& systemNetworkSources();

}  // namespace velmora
