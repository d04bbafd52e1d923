// Traffic counters as routers write them.

#include "fuzztarget.h"

#include "router/drivertoolkit.h"

VELMORA_FUZZ_TARGET(data, size) {
    velmora::counterValue(QString::fromUtf8(velmora::fuzz::bytes(data, size)));
    return 0;
}
