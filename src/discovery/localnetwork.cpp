/*
 * Finds the network this computer is on and works out which addresses a scan should visit.
 * `detect` fills the texts from the system's sources; `cidr` and `scanHosts` parse them again on
 * each call.
 */
#include "discovery/localnetwork.h"

#include "model/addresses.h"
#include "platform/networksources.h"

#include <bit>

namespace velmora {

std::optional<LocalNetwork> LocalNetwork::detect() {
    return detect(systemNetworkSources());
}

std::optional<LocalNetwork> LocalNetwork::detect(const NetworkSources& sources) {
    const std::optional<DefaultRoute> route = sources.defaultRoute();
    // Without a default route the Wi-Fi interface is the best guess at "the network".
    const std::optional<QString> interface =
        route ? std::optional<QString>(route->interface) : sources.wirelessInterface();
    if (!interface)
        return std::nullopt;

    const std::optional<InterfaceAddresses> addresses = sources.interfaceAddresses(*interface);
    if (!addresses || !addresses->ip || !addresses->netmask)
        return std::nullopt;

    LocalNetwork network;
    network.interface = *interface;
    network.ip = *addresses->ip;
    network.netmask = *addresses->netmask;
    // The gateway comes only from a default route, so the Wi-Fi fallback leaves it empty.
    if (route && route->gateway)
        network.gateway = formatIPv4(*route->gateway);
    network.ssid = sources.wirelessNetworkName(*interface);
    network.macAddress = addresses->mac;
    return network;
}

QString LocalNetwork::cidr() const {
    const auto address = parseIPv4(ip);
    const auto mask = parseIPv4(netmask);
    if (!address || !mask)
        return ip;
    return formatIPv4(*address & *mask) + u'/' + QString::number(std::popcount(*mask));
}

QList<std::uint32_t> LocalNetwork::scanHosts() const {
    const auto address = parseIPv4(ip);
    auto mask = parseIPv4(netmask);
    if (!address || !mask)
        return {};
    constexpr std::uint32_t widest = 0xFFFFFC00;  // /22
    if (std::popcount(*mask) < 22)
        mask = widest;
    const std::uint32_t network = *address & *mask;
    const std::uint32_t broadcast = network | ~*mask;
    QList<std::uint32_t> hosts;
    // Otherwise `network + 1` would wrap to 0 and the loop would walk nearly the whole address
    // space.
    if (network == 0xFFFFFFFF)
        return hosts;
    // Leaves out the network and broadcast addresses, so a /31 or /32 yields nothing.
    for (std::uint32_t host = network + 1; host < broadcast; ++host) {
        if (host != *address)
            hosts.append(host);
    }
    return hosts;
}

}  // namespace velmora
