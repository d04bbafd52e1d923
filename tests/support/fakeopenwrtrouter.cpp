/*
 * Answers ubus calls as an OpenWrt router's web server would, from state the test sets on the
 * object. Each POST to /ubus goes through ubus(), which checks the call's shape, records it, and
 * then wants a live session for everything but a login. The public fields are read at each
 * request, so a test can change them between calls. The recorded calls, ids and sessions stay in
 * step, one entry per well-formed call, refused ones included.
 */
#include "support/fakeopenwrtrouter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

HttpResponse rpcReply(const QJsonValue& id, const char* key, const QJsonValue& value) {
    const QJsonObject reply{{"jsonrpc", "2.0"}, {"id", id}, {key, value}};
    return HttpResponse::jsonObject(reply);
}

HttpResponse result(const QJsonValue& id, int status, const QJsonObject& data = {}) {
    // A failure is the status alone, as [6]; success always has a second item, so a destroy
    // answers [0, {}].
    QJsonArray items{status};
    if (status == 0)
        items.append(data);
    return rpcReply(id, "result", items);
}

}  // namespace

const QByteArray FakeOpenWrtRouter::startPage =
    "<html><head><title>OpenWrt - LuCI</title>"
    "<meta http-equiv=\"refresh\" content=\"0; URL=/cgi-bin/luci/\" /></head></html>";

FakeOpenWrtRouter::FakeOpenWrtRouter(Scheme scheme, QObject* parent)
    : FakeHttpServer(scheme, parent) {
    route("GET", "/", [](const HttpRequest&) { return HttpResponse::text(startPage); });
    route("POST", "/ubus", [this](const HttpRequest& request) { return ubus(request); });
}

HttpResponse FakeOpenWrtRouter::ubus(const HttpRequest& request) {
    if (!offersUbus)
        return HttpResponse::notFound();
    if (request.header("content-type") != "application/json")
        return HttpResponse::protocolBreach("a call without the JSON content type");
    const QJsonObject call = QJsonDocument::fromJson(request.body).object();
    const QJsonArray params = call.value("params").toArray();
    const QJsonValue id = call.value("id");
    if (call.value("jsonrpc") != "2.0" || call.value("method") != "call" || !id.isDouble() ||
        params.size() != 4 || !params[0].isString() || !params[1].isString() ||
        !params[2].isString() || !params[3].isObject())
        return HttpResponse::protocolBreach("a call that is no ubus call: " + request.body);
    const QString session = params[0].toString(), object = params[1].toString(),
                  method = params[2].toString();
    const QJsonObject arguments = params[3].toObject();
    m_calls.append(object + u'.' + method);
    m_callIDs.append(id.toInteger());
    m_callSessions.append(session);

    // Login comes before the session check because its caller has no live session yet; the session
    // string it sent is recorded but not judged.
    if (object == u"session" && method == u"login") {
        m_loginArguments = arguments;
        if (arguments.value("username") != user || arguments.value("password") != password)
            return result(id, 6);
        const QString newSession = QUuid::createUuid().toString(QUuid::Id128);
        // Ending a session takes it out of the live set only, so the issued set still tells which
        // ones were ever handed out.
        m_liveSessions.insert(newSession);
        m_issuedSessions.insert(newSession);
        return result(id, 0, {{"ubus_rpc_session", newSession}, {"timeout", 300}});
    }
    if (!m_liveSessions.contains(session))
        return rpcReply(id, "error", QJsonObject{{"code", -32002}, {"message", "Access denied"}});
    if (object == u"session" && method == u"destroy") {
        m_liveSessions.remove(session);
        return result(id, 0);
    }
    if (object != u"luci-rpc")
        return result(id, 3);  // UBUS_STATUS_NOT_FOUND
    // Looked up before the data, so a method unknown below can be given a status too. A status of
    // 0 here answers an empty object, not the stored data.
    if (methodStatus.contains(method))
        return result(id, methodStatus.value(method));
    if (method == u"getDHCPLeases")
        return result(id, 0, dhcpLeases);
    if (method == u"getHostHints")
        return result(id, 0, hostHints);
    if (method == u"getNetworkDevices")
        return result(id, 0, networkDevices);
    return result(id, 3);
}

}  // namespace velmora::test
