// A NetBIOS node-status reply from any host of the network.

#include "fuzztarget.h"

#include "discovery/netbios.h"

VELMORA_FUZZ_TARGET(data, size) {
    const auto name = velmora::readNodeStatusName(velmora::fuzz::bytes(data, size));
    VELMORA_FUZZ_CHECK(!name || (!name->isEmpty() && name->size() <= 15), *name);
    return 0;
}
