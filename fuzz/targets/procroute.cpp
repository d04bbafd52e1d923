// The text of /proc/net/route.

#include "fuzztarget.h"

#include "platform/linux/procroute.h"

VELMORA_FUZZ_TARGET(data, size) {
    velmora::parseDefaultRoute(velmora::fuzz::bytes(data, size));
    return 0;
}
