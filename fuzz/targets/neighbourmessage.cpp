// One RTM_NEWNEIGH payload from the kernel's neighbour table, as the ARP table reads it.

#include "fuzztarget.h"

#include "discovery/arptable.h"
#include "platform/linux/neighbourmessage.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const auto row = parseNeighbourMessage(fuzz::bytes(data, size));
    if (row)
        arpEntriesFromNeighbours({*row}, row->interfaceIndex);
    return 0;
}
