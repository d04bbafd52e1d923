// The data feeds a ZTE gateway's snapshot is read from: Wi-Fi, cable ports and devices.

#include "fuzztarget.h"

#include "model/addresses.h"
#include "router/drivers/ztefeeds.h"
#include "router/drivers/zterouter.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<zte::Instance> records =
        zte::parseInstances(QString::fromUtf8(fuzz::bytes(data, size)));
    ZTERouter::parseWiFiLinks(records);
    ZTERouter::parseCableLinks(records);
    for (const RouterClient& client : ZTERouter::parseClients(records)) {
        VELMORA_FUZZ_CHECK(normalizeMAC(client.mac) == client.mac, client.mac);
        VELMORA_FUZZ_CHECK(client.ip != QLatin1String("0.0.0.0"), client.mac);
    }
    return 0;
}
