// The device list a Linksys router's JNAP interface returns.

#include "fuzztarget.h"

#include "router/drivers/linksysrouter.h"

#include <QJsonDocument>

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    LinksysRouter::parseDevices(QJsonDocument::fromJson(fuzz::bytes(data, size)).object());
    return 0;
}
