/*
 * Lists the Wi-Fi interfaces through two generic netlink exchanges. The first asks the controller
 * family for the number of nl80211, and the second uses that number as the message type of an
 * interface dump. Each reply of that type goes through parseInterfaceMessage(), which steps over
 * the generic header and reads the attributes behind it. If either exchange fails, the list is
 * empty.
 */
#include "platform/linux/nl80211.h"

#include "platform/linux/netlink.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <cstring>

namespace velmora::nl80211 {

namespace {

QByteArray genericHeader(std::uint8_t command) {
    genlmsghdr header{};
    header.cmd = command;
    header.version = 1;
    return QByteArray(reinterpret_cast<const char*>(&header), sizeof header);
}

template <typename T>
std::optional<T> scalar(const std::map<std::uint16_t, QByteArray>& attributes, std::uint16_t type) {
    const auto found = attributes.find(type);
    // An attribute shorter than T counts as absent, which keeps the copy within its bytes; a
    // longer one yields its leading bytes.
    if (found == attributes.end() || found->second.size() < qsizetype(sizeof(T)))
        return std::nullopt;
    T value;
    std::memcpy(&value, found->second.constData(), sizeof value);
    return value;
}

// The kernel numbers generic families at boot; nl80211's number must be asked for.
std::optional<std::uint16_t> familyID() {
    QByteArray request =
        netlink::request(GENL_ID_CTRL, NLM_F_REQUEST, genericHeader(CTRL_CMD_GETFAMILY));
    // sizeof includes the terminating zero, so the name goes out as 8 bytes and the whole
    // attribute takes 12, with no padding.
    netlink::appendAttribute(request, CTRL_ATTR_FAMILY_NAME,
                             QByteArrayView(NL80211_GENL_NAME, sizeof NL80211_GENL_NAME));
    const auto replies = netlink::exchange(NETLINK_GENERIC, request);
    if (!replies)
        return std::nullopt;
    for (const netlink::Message& reply : *replies) {
        if (reply.payload.size() < qsizetype(GENL_HDRLEN))
            continue;
        if (auto id = scalar<std::uint16_t>(
                netlink::attributes(QByteArrayView(reply.payload).sliced(GENL_HDRLEN)),
                CTRL_ATTR_FAMILY_ID))
            return id;
    }
    return std::nullopt;
}

}  // namespace

std::optional<WirelessInterface> parseInterfaceMessage(const QByteArray& payload) {
    if (payload.size() < qsizetype(GENL_HDRLEN))
        return std::nullopt;
    const auto attributes = netlink::attributes(QByteArrayView(payload).sliced(GENL_HDRLEN));
    const auto index = scalar<std::uint32_t>(attributes, NL80211_ATTR_IFINDEX);
    const auto name = attributes.find(NL80211_ATTR_IFNAME);
    // Index and name are both required; a reply that lacks either yields no interface.
    if (!index || name == attributes.end())
        return std::nullopt;
    WirelessInterface interface;
    interface.index = int(*index);
    // Names arrive with their terminating zero.
    interface.name = QString::fromUtf8(name->second.constData());
    // Unlike the name, the SSID is converted by its stored length and needs no terminating zero.
    // An empty one is left as none.
    if (const auto ssid = attributes.find(NL80211_ATTR_SSID);
        ssid != attributes.end() && !ssid->second.isEmpty())
        interface.ssid = QString::fromUtf8(ssid->second);
    return interface;
}

QList<WirelessInterface> wirelessInterfaces() {
    const auto family = familyID();
    if (!family)
        return {};
    const auto replies =
        netlink::exchange(NETLINK_GENERIC, netlink::request(*family, NLM_F_REQUEST | NLM_F_DUMP,
                                                            genericHeader(NL80211_CMD_GET_INTERFACE)));
    QList<WirelessInterface> interfaces;
    for (const netlink::Message& reply : replies.value_or(QList<netlink::Message>{})) {
        // Messages of a generic family carry its number as their type, so other types are not
        // interface descriptions.
        if (reply.type != *family)
            continue;
        if (auto interface = parseInterfaceMessage(reply.payload))
            interfaces.append(std::move(*interface));
    }
    return interfaces;
}

}  // namespace velmora::nl80211
