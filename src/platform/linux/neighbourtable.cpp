/*
 * Asks the kernel for its IPv4 neighbour entries in one netlink dump and turns the replies into
 * rows, and looks up interface indexes by name.
 */
#include "platform/neighbourtable.h"

#include "platform/linux/neighbourmessage.h"
#include "platform/linux/netlink.h"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

namespace velmora {

QList<NeighbourRow> readNeighbourTable() {
    ndmsg filter{};
    filter.ndm_family = AF_INET;
    const auto replies = netlink::exchange(
        NETLINK_ROUTE,
        netlink::request(RTM_GETNEIGH, NLM_F_REQUEST | NLM_F_DUMP,
                         QByteArrayView(reinterpret_cast<const char*>(&filter), sizeof filter)));
    QList<NeighbourRow> rows;
    // A failed exchange is read as an empty list, so callers cannot tell it from an empty table.
    for (const netlink::Message& reply : replies.value_or(QList<netlink::Message>{})) {
        if (reply.type != RTM_NEWNEIGH)
            continue;
        if (auto row = parseNeighbourMessage(reply.payload))
            rows.append(std::move(*row));
    }
    return rows;
}

std::optional<int> interfaceIndex(const QString& interface) {
    const unsigned index = ::if_nametoindex(interface.toUtf8().constData());
    // Real interface indexes start at 1, which leaves 0 free to mean failure.
    if (index == 0)
        return std::nullopt;
    return int(index);
}

}  // namespace velmora
