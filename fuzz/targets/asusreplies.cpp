// What an ASUS router answers: the sign-in reply, the client list, the traffic counters and the
// parental-control lists.

#include "fuzztarget.h"

#include "router/drivers/asusmultifilter.h"
#include "router/drivers/asusrouter.h"
#include "router/routererror.h"

#include <QJsonDocument>

// Fields: the HTTP status (decimal), the body.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 2);
    RouterHTTP::Response reply;
    reply.status = parts[0].toInt();
    reply.data = parts[1];
    reply.body = QString::fromUtf8(parts[1]);
    try {
        ASUSRouter::signInToken(reply);
    } catch (const RouterError&) {
        // A refused sign-in, as the driver reports it.
    } catch (const RouterJSONError&) {
    }
    const QJsonObject object = QJsonDocument::fromJson(reply.data).object();
    ASUSRouter::parseClientList(object);
    ASUSRouter::parseNetdev(object);
    if (const auto lists = parseMultiFilter(object))
        multiFilterBlockedMACs(*lists);
    return 0;
}
