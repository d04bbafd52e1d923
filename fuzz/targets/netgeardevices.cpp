// The attached-device replies a Netgear router sends over SOAP.

#include "fuzztarget.h"

#include "router/drivers/netgearrouter.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString body = QString::fromUtf8(fuzz::bytes(data, size));
    NetgearRouter::parseAttachedDevices(body);
    NetgearRouter::parseAttachDeviceList(body);
    return 0;
}
