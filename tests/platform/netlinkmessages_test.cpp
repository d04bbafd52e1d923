/*
 * Feeds hand-built netlink bytes to the parsers for neighbour rows and wireless interfaces, and to
 * the function that splits a buffer into messages. The helpers build a fixed header plus
 * attributes through the same request code the program uses, then strip the outer netlink header,
 * because these parsers take only the message body. Besides good messages, the tests pass short,
 * incomplete and cut ones, which must give no result.
 */
#include "platform/linux/neighbourmessage.h"
#include "platform/linux/netlink.h"
#include "platform/linux/nl80211.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <linux/genetlink.h>
#include <linux/neighbour.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>

#include <cstring>

namespace velmora {
namespace {

// Copies the value's bytes as they lie in memory, so numbers are in host byte order. It suits only
// plain structs and integers.
template <typename T>
QByteArray raw(const T& value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// A message body with attributes, laid out as the kernel sends it: fixed header, then
// attributes aligned to 4 bytes. Built through a request so the alignment code is shared.
QByteArray body(const QByteArray& fixed, const QList<std::pair<int, QByteArray>>& attributes) {
    // Type and flags can be 0 here, since the header that carries them is cut off again below.
    QByteArray message = netlink::request(0, 0, fixed);
    for (const auto& [type, value] : attributes)
        netlink::appendAttribute(message, std::uint16_t(type), value);
    return message.mid(sizeof(nlmsghdr));
}

// The interface index is fixed at 7, which the expected rows repeat.
QByteArray neighbour(std::uint16_t state, const QList<std::pair<int, QByteArray>>& attributes,
                     std::uint8_t family = AF_INET) {
    ndmsg header{};
    header.ndm_family = family;
    header.ndm_ifindex = 7;
    header.ndm_state = state;
    return body(raw(header), attributes);
}

const QByteArray address = QByteArray::fromHex("0a4d000b");  // 10.77.0.11
const QByteArray mac = QByteArray::fromHex("001b638445e6");

TEST(NeighbourMessageTest, ReadsAddressMACAndReachability) {
    struct Case {
        std::uint16_t state;
        NeighbourReachability expected;
    };
    // Delay and probe still count as fresh although the kernel is about to confirm the address
    // again or is doing so; only NUD_STALE maps to Stale.
    for (const Case& c : {Case{NUD_REACHABLE, NeighbourReachability::Fresh},
                          Case{NUD_DELAY, NeighbourReachability::Fresh},
                          Case{NUD_PROBE, NeighbourReachability::Fresh},
                          Case{NUD_PERMANENT, NeighbourReachability::Fresh},
                          Case{NUD_STALE, NeighbourReachability::Stale},
                          Case{NUD_INCOMPLETE, NeighbourReachability::Unresolved},
                          Case{NUD_FAILED, NeighbourReachability::Unresolved},
                          Case{NUD_NONE, NeighbourReachability::Unresolved}}) {
        const auto row = parseNeighbourMessage(neighbour(c.state, {{NDA_DST, address},
                                                                   {NDA_LLADDR, mac}}));
        ASSERT_TRUE(row) << c.state;
        EXPECT_EQ(*row, (NeighbourRow{7, QStringLiteral("10.77.0.11"),
                                      QStringLiteral("00:1b:63:84:45:e6"), c.expected}))
            << c.state;
    }
}

TEST(NeighbourMessageTest, SkipsOtherFamiliesAndRowsWithoutAddress) {
    // A row without a link address is still returned, with that field empty; a row without an IP
    // address is dropped.
    const auto unresolved = parseNeighbourMessage(neighbour(NUD_INCOMPLETE, {{NDA_DST, address}}));
    ASSERT_TRUE(unresolved);
    EXPECT_EQ(unresolved->linkAddress, std::nullopt);

    EXPECT_FALSE(parseNeighbourMessage(neighbour(NUD_REACHABLE, {{NDA_LLADDR, mac}})));
    // The IPv6 row is complete, so it is the family alone that rules it out.
    EXPECT_FALSE(parseNeighbourMessage(
        neighbour(NUD_REACHABLE, {{NDA_DST, QByteArray(16, '\1')}, {NDA_LLADDR, mac}}, AF_INET6)));
    // Three bytes are fewer than the fixed ndmsg header needs.
    EXPECT_FALSE(parseNeighbourMessage(QByteArray(3, '\0')));
    // An attribute claiming more bytes than arrived ends the walk instead of over-reading.
    QByteArray cut = neighbour(NUD_REACHABLE, {{NDA_DST, address}});
    // The address attribute states 8 bytes, 4 of header and 4 of address, but only 7 are left.
    cut.chop(1);
    EXPECT_FALSE(parseNeighbourMessage(cut));
}

TEST(NetlinkTest, SplitsMessagesAndDropsATruncatedTail) {
    const QByteArray first = netlink::request(RTM_NEWNEIGH, 0, QByteArray(5, 'a'));
    const QByteArray second = netlink::request(NLMSG_DONE, 0, {});
    // The last piece has 10 bytes, fewer than the 16 of a netlink header, so it cannot be a
    // message.
    const QList<netlink::Message> messages = netlink::splitMessages(first + second + first.left(10));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].type, RTM_NEWNEIGH);
    // The 5-byte body comes back as 8 bytes: the padding up to the 4-byte boundary is part of the
    // payload, so parsers must cope with trailing zeros.
    EXPECT_EQ(messages[0].payload, QByteArray(5, 'a') + QByteArray(3, '\0'));
    // NLMSG_DONE is handed on like other messages, and the caller can look for it to see the end
    // of a dump.
    EXPECT_EQ(messages[1].type, NLMSG_DONE);
}

QByteArray interfaceMessage(const QList<std::pair<int, QByteArray>>& attributes) {
    genlmsghdr header{};
    header.cmd = NL80211_CMD_NEW_INTERFACE;
    return body(raw(header), attributes);
}

TEST(Nl80211Test, ReadsInterfaceNameAndNetwork) {
    const std::uint32_t index = 3;
    // The interface name is sent with its closing zero byte, hence 7 for six letters, while the
    // SSID has none and is read as UTF-8.
    const auto joined = nl80211::parseInterfaceMessage(
        interfaceMessage({{NL80211_ATTR_IFINDEX, raw(index)},
                          {NL80211_ATTR_IFNAME, QByteArray("wlp2s0", 7)},
                          {NL80211_ATTR_SSID, QByteArray("Café Wi-Fi")}}));
    EXPECT_EQ(joined, (nl80211::WirelessInterface{3, QStringLiteral("wlp2s0"),
                                                  QStringLiteral("Café Wi-Fi")}));

    // An interface that has joined no network is still reported, just without an SSID.
    const auto idle = nl80211::parseInterfaceMessage(interfaceMessage(
        {{NL80211_ATTR_IFINDEX, raw(index)}, {NL80211_ATTR_IFNAME, QByteArray("wlan0", 6)}}));
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->ssid, std::nullopt);

    // The interface index is required: a name alone gives no result.
    EXPECT_FALSE(nl80211::parseInterfaceMessage(
        interfaceMessage({{NL80211_ATTR_IFNAME, QByteArray("wlan0", 6)}})));
    // Two bytes are fewer than the 4 of a generic netlink header.
    EXPECT_FALSE(nl80211::parseInterfaceMessage(QByteArray(2, '\0')));
}

}  // namespace
}  // namespace velmora
