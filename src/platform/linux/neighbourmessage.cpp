/*
 * Turns the payload of one kernel neighbour message into a NeighbourRow. The fixed ndmsg header
 * supplies the family, interface and state, and the attributes behind it supply the addresses;
 * anything but a well-formed IPv4 entry gives no row.
 */
#include "platform/linux/neighbourmessage.h"

#include "platform/linux/netlink.h"

#include <QStringList>

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include <cstring>

namespace velmora {

namespace {

NeighbourReachability reachabilityOf(std::uint16_t state) {
    // NUD_NONE is zero, so it has no bit to mask and needs its own comparison.
    if (state & (NUD_INCOMPLETE | NUD_FAILED) || state == NUD_NONE)
        return NeighbourReachability::Unresolved;
    if (state & NUD_STALE)
        return NeighbourReachability::Stale;
    return NeighbourReachability::Fresh;  // reachable, delay, probe, permanent, noarp
}

}  // namespace

std::optional<NeighbourRow> parseNeighbourMessage(QByteArrayView payload) {
    if (payload.size() < qsizetype(sizeof(ndmsg)))
        return std::nullopt;
    ndmsg header;
    // Copied out because the payload bytes need not be aligned for an ndmsg.
    std::memcpy(&header, payload.data(), sizeof header);
    if (header.ndm_family != AF_INET)
        return std::nullopt;
    const auto attributes = netlink::attributes(payload.sliced(NLMSG_ALIGN(sizeof(ndmsg))));
    const auto destination = attributes.find(NDA_DST);
    // inet_ntop() reads exactly four bytes for IPv4, so any other length is refused.
    if (destination == attributes.end() || destination->second.size() != 4)
        return std::nullopt;

    NeighbourRow row;
    row.interfaceIndex = header.ndm_ifindex;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, destination->second.constData(), text, sizeof text);
    row.ip = QString::fromLatin1(text);
    row.reachability = reachabilityOf(header.ndm_state);
    // An entry without a link address still gives a row, with linkAddress left empty.
    if (const auto link = attributes.find(NDA_LLADDR);
        link != attributes.end() && !link->second.isEmpty()) {
        QStringList groups;
        // The cast to an unsigned byte prevents sign extension: 0xb8 prints as "b8", not
        // "ffffffb8".
        for (char byte : link->second)
            groups << QString::asprintf("%02x", unsigned(std::uint8_t(byte)));
        row.linkAddress = groups.join(u':');
    }
    return row;
}

}  // namespace velmora
