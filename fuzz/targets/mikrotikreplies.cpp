// What a MikroTik router's REST interface answers: DHCP leases, Wi-Fi registrations and
// firewall rules.

#include "fuzztarget.h"

#include "router/drivers/mikrotikrouter.h"
#include "router/routererror.h"

namespace {

QList<QJsonObject> rows(const QByteArray& body) {
    using namespace velmora;
    RouterHTTP::Response reply;
    reply.status = 200;
    reply.data = body;
    reply.body = QString::fromUtf8(body);
    try {
        return MikroTikRouter::rowsOf(MikroTikRouter::judgeReply(reply))
            .value_or(QList<QJsonObject>());
    } catch (const RouterError&) {
        return {};
    } catch (const RouterJSONError&) {
        return {};
    }
}

}  // namespace

// Fields: the lease list, the registration list.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = velmora::fuzz::fields(data, size, 2);
    const QList<QJsonObject> leases = rows(parts[0]);
    const QList<QJsonObject> registrations = rows(parts[1]);
    MikroTikRouter::mergeClients(leases, registrations);
    for (const QJsonObject& row : leases)
        MikroTikRouter::isOwnBlockRule(row);
    return 0;
}
