/*
 * Answers questions about the local network from the running Linux system: the default route from
 * procfs, addresses from getifaddrs() and Wi-Fi facts from nl80211. The one shared object holds no
 * state, so each call reads the system afresh and two calls in a row may see different situations.
 */
#include "platform/networksources.h"

#include "platform/linux/nl80211.h"
#include "platform/linux/procroute.h"

#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <memory>

namespace velmora {

namespace {

QString dottedText(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                sizeof text);
    return QString::fromLatin1(text);
}

class LinuxNetworkSources final : public NetworkSources {
public:
    std::optional<DefaultRoute> defaultRoute() const override {
        // thread-self: a thread that entered another network namespace sees that one's routes.
        QFile file(QStringLiteral("/proc/thread-self/net/route"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return parseDefaultRoute(file.readAll());
    }

    std::optional<InterfaceAddresses> interfaceAddresses(const QString& interface) const override {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0 || list == nullptr)
            return std::nullopt;
        // Frees the list on return; the results hold their own copies of the text, so nothing
        // points into it afterwards.
        const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(list, ::freeifaddrs);
        const QByteArray name = interface.toUtf8();
        InterfaceAddresses found;
        // getifaddrs() gives an interface one entry per address, so the loop continues after a
        // match to gather the IPv4 and link-layer parts. With several IPv4 addresses the last one
        // listed wins.
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            // Entries without an address occur and must be passed over before the family is read.
            if (entry->ifa_addr == nullptr || name != entry->ifa_name)
                continue;
            if (entry->ifa_addr->sa_family == AF_INET) {
                found.ip = dottedText(entry->ifa_addr);
                if (entry->ifa_netmask)
                    found.netmask = dottedText(entry->ifa_netmask);
            } else if (entry->ifa_addr->sa_family == AF_PACKET) {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
                // Only a six-byte hardware address is written as a MAC; any other length leaves it
                // absent.
                if (link->sll_halen == 6) {
                    found.mac = QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x",
                                                  link->sll_addr[0], link->sll_addr[1],
                                                  link->sll_addr[2], link->sll_addr[3],
                                                  link->sll_addr[4], link->sll_addr[5]);
                } else {
                    found.mac.reset();
                }
            }
        }
        return found;
    }

    std::optional<QString> wirelessInterface() const override {
        const auto interfaces = nl80211::wirelessInterfaces();
        if (interfaces.isEmpty() || interfaces.first().name.isEmpty())
            return std::nullopt;
        return interfaces.first().name;
    }

    std::optional<QString> wirelessNetworkName(const QString& interface) const override {
        for (const nl80211::WirelessInterface& wireless : nl80211::wirelessInterfaces()) {
            // The first interface of that name decides, and its SSID may itself be none.
            if (wireless.name == interface)
                return wireless.ssid;
        }
        return std::nullopt;
    }
};

}  // namespace

const NetworkSources& systemNetworkSources() {
    // Built once on first use, even when several threads arrive together.
    static const LinuxNetworkSources sources;
    return sources;
}

}  // namespace velmora
