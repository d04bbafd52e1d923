// The device list and status a Xiaomi router returns.

#include "fuzztarget.h"

#include "router/drivers/xiaomirouter.h"

#include <QJsonDocument>

// Fields: the device list, the status.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 2);
    const QJsonObject deviceList = QJsonDocument::fromJson(parts[0]).object();
    const QJsonObject status = QJsonDocument::fromJson(parts[1]).object();
    XiaomiRouter::deviceTraffic(deviceList, status);
    XiaomiRouter::blockedFromDeviceList(deviceList);
    return 0;
}
