/*
 * Serves the router's REST calls from lists the object holds, so a test can fill them, run a
 * client and read back what changed. The fallback passes "/rest/" paths to rest(), which answers
 * the read-only tables itself and hands the firewall list to filter(). Rules keep their ids and
 * order from one call to the next, and a PUT takes its id from the same counter as addRule().
 * Commands the router does not know get RouterOS's error object, while a malformed PUT goes to
 * protocolBreach().
 */
#include "support/fakemikrotikrouter.h"

#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// RouterOS's refusal: {"error": status, "message": ..., "detail": ...}.
HttpResponse refusal(int status, const QString& message, const QString& detail) {
    return HttpResponse::jsonObject({{"error", status}, {"message", message}, {"detail", detail}},
                                    status);
}

}  // namespace

const QByteArray FakeMikroTikRouter::startPage =
    "<html><head><title>RouterOS router configuration page</title></head>"
    "<body><a href=\"/webfig/\">Webfig</a> mikrotik</body></html>";

FakeMikroTikRouter::FakeMikroTikRouter(Scheme scheme, QObject* parent)
    : FakeHttpServer(scheme, parent) {
    setSignIn(QStringLiteral("admin"), QStringLiteral("secret"));
    route("GET", "/", [](const HttpRequest&) { return HttpResponse::text(startPage); });
    // The firewall path can end in a rule id, so REST paths are sorted by prefix here instead of
    // having a route each.
    setFallback([this](const HttpRequest& request) {
        if (!request.path.startsWith("/rest/"))
            return HttpResponse::notFound();
        return rest(request);
    });
}

void FakeMikroTikRouter::setSignIn(const QString& user, const QString& password) {
    requireAuth(Auth::basic, user.toUtf8(), password.toUtf8(), "/rest/", "RouterOS");
}

QString FakeMikroTikRouter::addRule(QJsonObject rule) {
    // The number is upper-case hex: the first rule is "*1", the tenth "*A", the sixteenth "*10".
    // The counter does not go back when a rule is deleted, so an id is not handed out twice.
    const QString id = QStringLiteral("*%1").arg(m_nextRule++, 0, 16).toUpper();
    rule.insert(".id", id);
    filterRules.append(rule);
    return id;
}

QStringList FakeMikroTikRouter::ruleIDs() const {
    QStringList ids;
    for (const QJsonValue& rule : filterRules)
        ids.append(rule.toObject().value(".id").toString());
    return ids;
}

QJsonObject FakeMikroTikRouter::lease(const QString& mac, const QString& ip,
                                      const QString& hostName) {
    // The lease is bound, so the active address pair repeats the configured one.
    return QJsonObject{{"mac-address", mac},   {"address", ip},         {"active-mac-address", mac},
                       {"active-address", ip}, {"host-name", hostName}, {"status", "bound"}};
}

QJsonObject FakeMikroTikRouter::registration(const QString& mac, const QString& interface,
                                             const QString& bytes) {
    return QJsonObject{{"mac-address", mac}, {"interface", interface}, {"bytes", bytes}};
}

HttpResponse FakeMikroTikRouter::rest(const HttpRequest& request) {
    if (!offersREST)
        return HttpResponse::notFound();
    // Six is the length of "/rest/", which the fallback has checked: "/rest/system/identity"
    // becomes "system/identity".
    const QString path = QString::fromUtf8(request.path.mid(6));
    // For the bare list path the text after it is empty, and filter() takes an empty id to mean
    // the whole list. "ip/firewall/filter/%2A1" gives the id "*1".
    const QString filterPath = QStringLiteral("ip/firewall/filter");
    // The id after the list is one segment, decoded as a web server does.
    if (path == filterPath || path.startsWith(filterPath + u'/'))
        return filter(request, QUrl::fromPercentEncoding(path.mid(filterPath.size() + 1).toUtf8()));
    if (request.method != "GET")
        return refusal(400, "Bad Request", "no such command");
    if (path == u"system/identity")
        return HttpResponse::jsonObject({{"name", "MikroTik"}});
    if (path == u"ip/dhcp-server/lease")
        return HttpResponse::jsonArray(leases);
    // An optional without a value stands for a table this router lacks and is refused below; an
    // empty array is a table that exists and lists nobody.
    const auto table = path == u"interface/wifi/registration-table"       ? wifiRegistrations
                       : path == u"interface/wireless/registration-table" ? wirelessRegistrations
                                                                          : std::nullopt;
    if (!table)
        return refusal(400, "Bad Request", "no such command or directory");
    return HttpResponse::jsonArray(*table);
}

HttpResponse FakeMikroTikRouter::filter(const HttpRequest& request, const QString& id) {
    if (request.method == "GET" && id.isEmpty()) {
        // With the lag on, a read of [A], then adding B, gives [A] on the next read and [A, B] on
        // the one after. The copy to show must be taken before m_lastRead is overwritten.
        const QJsonArray shown = listLagsOneRead && m_lastRead ? *m_lastRead : filterRules;
        m_lastRead = filterRules;
        return HttpResponse::jsonArray(shown);
    }
    if (request.method == "DELETE" && !id.isEmpty()) {
        // ruleIDs() yields one entry per rule in order, so this index fits filterRules too.
        const qsizetype at = ruleIDs().indexOf(id);
        if (at < 0)
            return refusal(404, "Not Found", "no such item");
        filterRules.removeAt(at);
        return HttpResponse::text("", 204, "application/json");
    }
    if (request.method != "PUT" || !id.isEmpty())
        return refusal(400, "Bad Request", "no such command");
    if (request.header("content-type") != "application/json")
        return HttpResponse::protocolBreach("a rule without the JSON content type");
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    if (!body.isObject())
        return HttpResponse::protocolBreach("a rule that is no JSON object: " + request.body);
    QJsonObject rule = body.object();
    // Taking the key out keeps it from being stored or echoed as part of the rule.
    const QString before = rule.take("place-before").toString();
    // The position is worked out before the rule is added. With [*1, *2] and "place-before" *2 it
    // is 1; the new *3 is appended and then moved there, giving [*1, *3, *2].
    const qsizetype at = before.isEmpty() ? filterRules.size() : ruleIDs().indexOf(before);
    if (at < 0)
        return refusal(400, "Bad Request", "no such item");
    if (!keepsNewRules) {
        // This id does not come from addRule(), so neither the list nor the counter changes.
        rule.insert(".id", QStringLiteral("*FFFF"));
        return HttpResponse::jsonObject(rule, 201);
    }
    const QString newID = addRule(rule);
    filterRules.insert(at, filterRules.takeAt(filterRules.size() - 1));
    // addRule() put the id into its own copy, so the reply needs it set again.
    rule.insert(".id", newID);
    return HttpResponse::jsonObject(rule, 201);
}

}  // namespace velmora::test
