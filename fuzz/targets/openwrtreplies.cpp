// What an OpenWrt router's ubus answers: DHCP leases with host hints, and network devices.

#include "fuzztarget.h"

#include "router/drivers/openwrtrouter.h"
#include "router/routererror.h"

#include <QJsonDocument>

// Fields: the ubus reply, the host hints (JSON object).
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 2);
    RouterHTTP::Response reply;
    reply.status = 200;
    reply.data = parts[0];
    reply.body = QString::fromUtf8(parts[0]);
    QJsonObject result;
    try {
        result = OpenWrtRouter::judgeReply(reply, QStringLiteral("luci-rpc"),
                                           QStringLiteral("getDHCPLeases"));
    } catch (const RouterError&) {
        return 0;
    } catch (const RouterJSONError&) {
        return 0;
    }
    OpenWrtRouter::parseDHCPLeases(result, QJsonDocument::fromJson(parts[1]).object());
    OpenWrtRouter::parseNetworkDevices(result);
    return 0;
}
