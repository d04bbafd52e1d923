#pragma once

#include "support/fakehttpserver.h"

#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora::test {

// A Linksys router speaking JNAP at "/JNAP/": every call a POST of a JSON object, the action in
// "X-JNAP-Action" (the JNAP namespace followed by the action name) and the sign-in in
// "X-JNAP-Authorization" ("Basic " + base64 of user:password). A refused sign-in is the result
// "_ErrorUnauthorized" with HTTP 200. Knows "core/CheckAdminPassword" and
// "devicelist/GetDevices". Requests that break the protocol are answered "_ErrorInvalidInput"
// and noted in `complaints`.
class FakeLinksysRouter {
public:
    FakeLinksysRouter(QString user, QString password,
                      FakeHttpServer::Scheme scheme = FakeHttpServer::Scheme::http);

    FakeHttpServer server;
    std::unique_ptr<RouterHTTP> client() const { return server.client(); }

    // The devices "devicelist/GetDevices" lists; oddDevices() at first.
    QJsonArray devices;
    // Actions answered with another result name (and no output).
    QMap<QString, QString> results;
    // When set, every JNAP call gets the router's HTML page with this status instead.
    int htmlStatus = 0;

    // A device list with the entries routers really send: the router itself, a device with its
    // name only in "friendlyName", devices that are offline or carry a MAC that is none, and
    // known interfaces of every kind.
    static QJsonArray oddDevices();

    QStringList complaints;

private:
    HttpResponse jnap(const HttpRequest& request);

    QString m_user;
    QString m_password;
};

}  // namespace velmora::test
