// The status reply a TP-Link router gives with its client lists.

#include "fuzztarget.h"

#include "router/drivers/tplinkrouter.h"

#include <QJsonDocument>

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    TPLinkRouter::parseStatusClients(QJsonDocument::fromJson(fuzz::bytes(data, size)).object());
    return 0;
}
