// A buffer received from a netlink socket: its messages and the attributes of each.

#include "fuzztarget.h"

#include "platform/linux/netlink.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QByteArray buffer = fuzz::bytes(data, size);
    for (const netlink::Message& message : netlink::splitMessages(buffer)) {
        VELMORA_FUZZ_CHECK(message.payload.size() <= buffer.size(),
                           QString::number(message.payload.size()));
        netlink::attributes(message.payload);
    }
    netlink::attributes(buffer);
    return 0;
}
