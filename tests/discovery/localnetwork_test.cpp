/*
 * Checks which network the machine is found to be on and which addresses in it are to be scanned.
 * The first tests feed address and netmask texts straight into a LocalNetwork and compare its CIDR
 * text and host list. The others run detect() against a FakeSources, whose public fields are
 * changed between calls to play out routes, interfaces and Wi-Fi, so the results don't depend on
 * the real machine.
 */
#include "discovery/localnetwork.h"

#include "model/addresses.h"
#include "platform/networksources.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

// The texts are stored unparsed, which lets the tests pass an empty or meaningless netmask.
LocalNetwork network(const char* ip, const char* netmask) {
    LocalNetwork result;
    result.ip = QString::fromLatin1(ip);
    result.netmask = QString::fromLatin1(netmask);
    return result;
}

TEST(LocalNetworkTest, CidrNamesTheSubnetOrFallsBackToTheAddress) {
    EXPECT_EQ(network("192.168.1.20", "255.255.255.0").cidr(), "192.168.1.0/24");
    EXPECT_EQ(network("10.0.5.7", "255.255.0.0").cidr(), "10.0.0.0/16");
    // With all 32 bits set the subnet is the address itself.
    EXPECT_EQ(network("10.0.5.7", "255.255.255.255").cidr(), "10.0.5.7/32");
    // Without a usable IPv4 address and netmask the text is the bare address, with no slash.
    EXPECT_EQ(network("10.0.5.7", "").cidr(), "10.0.5.7");
    EXPECT_EQ(network("fe80::1", "255.255.255.0").cidr(), "fe80::1");
}

TEST(LocalNetworkTest, ScanHostsCoversTheSubnetButNeverMoreThanASlash22) {
    const QList<std::uint32_t> slash24 = network("192.168.1.20", "255.255.255.0").scanHosts();
    // 256 addresses less the network address, the broadcast address and the machine's own.
    ASSERT_EQ(slash24.size(), 253);
    EXPECT_EQ(slash24.front(), *parseIPv4(u"192.168.1.1"));
    EXPECT_EQ(slash24.back(), *parseIPv4(u"192.168.1.254"));
    EXPECT_FALSE(slash24.contains(*parseIPv4(u"192.168.1.20")));
    EXPECT_TRUE(std::is_sorted(slash24.begin(), slash24.end()));

    const QList<std::uint32_t> slash16 = network("10.0.5.7", "255.255.0.0").scanHosts();
    ASSERT_EQ(slash16.size(), 1021);
    EXPECT_EQ(slash16.front(), *parseIPv4(u"10.0.4.1"));
    EXPECT_EQ(slash16.back(), *parseIPv4(u"10.0.7.254"));
    EXPECT_FALSE(slash16.contains(*parseIPv4(u"10.0.5.7")));

    EXPECT_EQ(network("10.0.0.1", "0.0.0.0").scanHosts().size(), 1021);
    // Of the four addresses .0 is the network, .1 the machine and .3 the broadcast, leaving .2.
    EXPECT_EQ(network("10.0.0.1", "255.255.255.252").scanHosts(),
              (QList<std::uint32_t>{*parseIPv4(u"10.0.0.2")}));
    EXPECT_TRUE(network("10.0.0.1", "255.255.255.254").scanHosts().isEmpty());
    EXPECT_TRUE(network("10.0.0.1", "255.255.255.255").scanHosts().isEmpty());
    // In 32 bits the address after this one wraps to 0, so a range built from network + 1 needs
    // care to come out empty.
    EXPECT_TRUE(network("255.255.255.255", "255.255.255.255").scanHosts().isEmpty());
    EXPECT_TRUE(network("10.0.0.1", "nonsense").scanHosts().isEmpty());
}

class FakeSources final : public NetworkSources {
public:
    std::optional<DefaultRoute> route;
    std::map<QString, InterfaceAddresses> interfaces;
    // When false every lookup gives std::nullopt, unlike an unknown name in a readable list, which
    // gives an InterfaceAddresses without values.
    bool interfaceListReadable = true;
    std::optional<QString> wireless;
    std::optional<QString> ssid;

    std::optional<DefaultRoute> defaultRoute() const override { return route; }
    std::optional<InterfaceAddresses> interfaceAddresses(const QString& name) const override {
        if (!interfaceListReadable)
            return std::nullopt;
        const auto found = interfaces.find(name);
        return found == interfaces.end() ? InterfaceAddresses{} : found->second;
    }
    std::optional<QString> wirelessInterface() const override { return wireless; }
    std::optional<QString> wirelessNetworkName(const QString& name) const override {
        // An empty optional equals no name, so without a wireless interface there is no network
        // name either.
        return name == wireless ? ssid : std::nullopt;
    }
};

// Leaves the route unset: each test adds its own, or none to reach the Wi-Fi fallback.
FakeSources wiredAndWireless() {
    FakeSources sources;
    sources.interfaces["enp3s0"] = {QStringLiteral("192.168.1.20"),
                                    QStringLiteral("255.255.255.0"),
                                    QStringLiteral("00:11:22:33:44:55")};
    sources.interfaces["wlp2s0"] = {QStringLiteral("192.168.7.9"),
                                    QStringLiteral("255.255.255.0"), std::nullopt};
    sources.wireless = QStringLiteral("wlp2s0");
    sources.ssid = QStringLiteral("Home Net");
    return sources;
}

TEST(LocalNetworkDetectTest, FollowsTheDefaultRoute) {
    FakeSources sources = wiredAndWireless();
    sources.route = DefaultRoute{QStringLiteral("enp3s0"), *parseIPv4(u"192.168.1.1")};
    // The SSID is absent although Wi-Fi is up, because the route uses the wired interface.
    const LocalNetwork expected{QStringLiteral("enp3s0"),      QStringLiteral("192.168.1.20"),
                                QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.1"),
                                std::nullopt,                  QStringLiteral("00:11:22:33:44:55")};
    EXPECT_EQ(LocalNetwork::detect(sources), expected);

    // A route without a gateway still selects its interface.
    sources.route = DefaultRoute{QStringLiteral("wlp2s0"), std::nullopt};
    const auto wireless = LocalNetwork::detect(sources);
    ASSERT_TRUE(wireless);
    EXPECT_EQ(wireless->gateway, std::nullopt);
    EXPECT_EQ(wireless->ssid, "Home Net");
    EXPECT_EQ(wireless->macAddress, std::nullopt);
}

TEST(LocalNetworkDetectTest, FallsBackToWifiWithoutARouteAndGivesNoneWithoutIPv4) {
    FakeSources sources = wiredAndWireless();
    const auto fallback = LocalNetwork::detect(sources);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->interface, "wlp2s0");
    EXPECT_EQ(fallback->gateway, std::nullopt);

    // The wired interface still has an address, but without a route or Wi-Fi it isn't chosen.
    // Wi-Fi stays unset for the steps below.
    sources.wireless.reset();
    EXPECT_EQ(LocalNetwork::detect(sources), std::nullopt);

    sources.route = DefaultRoute{QStringLiteral("tun0"), *parseIPv4(u"10.8.0.1")};
    sources.interfaces["tun0"] = {std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(LocalNetwork::detect(sources), std::nullopt);

    // An address without a netmask is not enough.
    sources.interfaces["tun0"] = {QStringLiteral("10.8.0.6"), std::nullopt, std::nullopt};
    EXPECT_EQ(LocalNetwork::detect(sources), std::nullopt);

    sources.route = DefaultRoute{QStringLiteral("enp3s0"), std::nullopt};
    // The route now names an interface with complete addresses, so the unreadable list alone
    // causes the empty result.
    sources.interfaceListReadable = false;
    EXPECT_EQ(LocalNetwork::detect(sources), std::nullopt);
}

}  // namespace
}  // namespace velmora
