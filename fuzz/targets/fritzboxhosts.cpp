// The host list document a FRITZ!Box serves over TR-064.

#include "fuzztarget.h"

#include "router/drivers/fritzboxrouter.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    FritzBoxRouter::parseHostList(QString::fromUtf8(fuzz::bytes(data, size)));
    return 0;
}
