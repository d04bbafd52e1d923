/*
 * Imitates the JNAP interface of a Linksys router for tests: one POST route takes all calls, and a
 * header names the action. The constructor sets up the route, a fallback HTML page and a device
 * list full of odd records. jnap() then decides each reply in a fixed order: forced HTML status,
 * form of the request, scripted result, credentials, and last the action itself. Malformed calls
 * are also kept in complaints for the test to check.
 */
#include "support/fakelinksysrouter.h"

#include <QJsonObject>

namespace velmora::test {

namespace {

// Every action must start with this prefix; jnap() strips it, so results is keyed by the short
// form, such as "core/CheckAdminPassword".
const QString jnapNamespace = QStringLiteral("http://linksys.com/jnap/");

// Failures have the same shape as successes and differ in the "result" name. An empty output is
// left out altogether, so a plain success is just {"result":"OK"}.
HttpResponse result(const QString& name, const QJsonObject& output = {}) {
    QJsonObject reply{{QStringLiteral("result"), name}};
    if (!output.isEmpty())
        reply.insert(QStringLiteral("output"), output);
    return HttpResponse::jsonObject(reply);
}

// A null ip leaves the "ipAddress" key out, which differs from sending an empty address.
QJsonObject connection(const char* mac, const char* ip) {
    QJsonObject made{{"macAddress", mac}};
    if (ip)
        made.insert("ipAddress", ip);
    return made;
}

// The name is a QJsonValue rather than a string so that a record can carry a null name.
QJsonObject property(const QJsonValue& name, const char* value) {
    return QJsonObject{{"name", name}, {"value", value}};
}

QJsonObject knownInterface(const QJsonValue& mac, const char* type) {
    return QJsonObject{{"macAddress", mac}, {"interfaceType", type}};
}

}  // namespace

FakeLinksysRouter::FakeLinksysRouter(QString user, QString password, FakeHttpServer::Scheme scheme)
    : server(scheme),
      devices(oddDevices()),
      m_user(std::move(user)),
      m_password(std::move(password)) {
    server.setFallback([](const HttpRequest&) {
        return HttpResponse::text("<html><title>Linksys Smart Wi-Fi</title></html>");
    });
    // The handler captures this, so the router object must stay at its address while the server
    // can still call it.
    server.route("POST", "/JNAP/", [this](const HttpRequest& request) { return jnap(request); });
}

// The default value of devices. Keys are missing, null or of another type on purpose:
// "isAuthority" appears as true, as false, as the string "1" and not at all.
QJsonArray FakeLinksysRouter::oddDevices() {
    return QJsonArray{
        // The router itself.
        QJsonObject{{"isAuthority", true},
                    {"friendlyName", "Linksys00042"},
                    {"connections", QJsonArray{connection("C0:56:27:00:00:01", "192.168.1.1")}}},
        QJsonObject{
            {"isAuthority", false},
            {"friendlyName", "android-1f2e"},
            {"connections", QJsonArray{connection("AA:BB:CC:00:00:01", "192.168.1.20")}},
            {"properties", QJsonArray{property("userDeviceName", "Anna's phone")}},
            {"knownInterfaces", QJsonArray{knownInterface("AA:BB:CC:00:00:01", "Wireless")}}},
        // Named by the user with an empty name, which gives way to "friendlyName"; a later
        // property of the same name is not read. Known on a cable under another MAC too.
        QJsonObject{{"friendlyName", "DESKTOP-7Q"},
                    {"connections", QJsonArray{connection("aa-bb-cc-00-00-02", nullptr),
                                               connection("AA:BB:CC:00:00:09", "192.168.1.99")}},
                    {"properties",
                     QJsonArray{property(QJsonValue(), "ignored"), property("userDeviceName", ""),
                                property("userDeviceName", "Later name")}},
                    {"knownInterfaces", QJsonArray{knownInterface("AA:BB:CC:00:00:09", "Wireless"),
                                                   knownInterface("AA:BB:CC:00:00:02", "Wired")}}},
        // No name at all, and its known interface has no type.
        QJsonObject{
            {"connections", QJsonArray{connection("AA:BB:CC:00:00:03", "192.168.1.30")}},
            {"knownInterfaces", QJsonArray{QJsonObject{{"macAddress", "AA:BB:CC:00:00:03"}}}}},
        // Offline: no connection.
        QJsonObject{{"friendlyName", "TV"}, {"connections", QJsonArray{}}},
        // Its MAC is none.
        QJsonObject{{"friendlyName", "Ghost"},
                    {"connections", QJsonArray{connection("not a mac", "192.168.1.40")}}},
        // The router's own access point, marked the other way.
        QJsonObject{{"isAuthority", "1"},
                    {"connections", QJsonArray{connection("C0:56:27:00:00:02", "192.168.1.2")}}},
    };
}

HttpResponse FakeLinksysRouter::jnap(const HttpRequest& request) {
    // Overrides everything, even malformed calls, which are then not recorded in complaints.
    if (htmlStatus != 0)
        return HttpResponse::text("<html><body>Linksys Smart Wi-Fi</body></html>", htmlStatus);
    const QString action = QString::fromUtf8(request.header("x-jnap-action"));
    // Both comparisons are exact: a content type with a charset added, or a body of "{ }", counts
    // as malformed.
    if (!action.startsWith(jnapNamespace) || request.header("content-type") != "application/json" ||
        request.body != "{}") {
        complaints.append(action + ' ' + QString::fromUtf8(request.header("content-type")) + ' ' +
                          QString::fromUtf8(request.body));
        return result(QStringLiteral("_ErrorInvalidInput"));
    }
    const QString name = action.mid(jnapNamespace.size());
    // Looked up before the credentials, so a scripted result is returned even to a call with a
    // wrong password.
    if (results.contains(name))
        return result(results[name]);
    // Standard Basic credentials, the base64 of "user:password" in UTF-8, but read from the
    // "x-jnap-authorization" header.
    const QByteArray expected = "Basic " + (m_user + u':' + m_password).toUtf8().toBase64();
    if (request.header("x-jnap-authorization") != expected)
        return result(QStringLiteral("_ErrorUnauthorized"));
    // Needs no check of its own, because a wrong password has already been answered above.
    if (name == u"core/CheckAdminPassword")
        return result(QStringLiteral("OK"));
    if (name == u"devicelist/GetDevices")
        return result(QStringLiteral("OK"), QJsonObject{{"revision", 7}, {"devices", devices}});
    return result(QStringLiteral("_ErrorUnknownAction"));
}

}  // namespace velmora::test
