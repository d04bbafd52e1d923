#pragma once

#include "support/fakehttpserver.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace velmora::test {

// An OpenWrt router's ubus over HTTP: JSON-RPC 2.0 calls POSTed to "/ubus", each
//   {"jsonrpc": "2.0", "id": n, "method": "call", "params": [session, object, method, args]}
// answered {"jsonrpc": "2.0", "id": n, "result": [status, data]} or with an "error" object:
//   session.login      {"username", "password"}: a new session, or status 6
//   session.destroy    ends the session named in the call
//   luci-rpc.getDHCPLeases / getHostHints / getNetworkDevices  from the state; a session that
//                      is not live gets the error -32002 ("Access denied")
// The start page at "/" is LuCI's. A call that breaks the protocol fails the test.
class FakeOpenWrtRouter : public FakeHttpServer {
public:
    explicit FakeOpenWrtRouter(Scheme scheme = Scheme::http, QObject* parent = nullptr);

    QString user = QStringLiteral("root");
    QString password = QStringLiteral("secret");
    // The data of the three luci-rpc methods.
    QJsonObject dhcpLeases;
    QJsonObject hostHints;
    QJsonObject networkDevices;
    // A luci-rpc method answered with this ubus status instead of its data.
    QMap<QString, int> methodStatus;
    // No ubus on the web server: "/ubus" is 404.
    bool offersUbus = true;

    const QSet<QString>& liveSessions() const { return m_liveSessions; }
    const QSet<QString>& issuedSessions() const { return m_issuedSessions; }
    void endSessions() { m_liveSessions.clear(); }
    // Every call as "object.method", in order, with the JSON-RPC ids and the sessions sent.
    const QStringList& calls() const { return m_calls; }
    const QList<qint64>& callIDs() const { return m_callIDs; }
    const QStringList& callSessions() const { return m_callSessions; }
    // The arguments of the last session.login.
    const QJsonObject& loginArguments() const { return m_loginArguments; }

    static const QByteArray startPage;

private:
    HttpResponse ubus(const HttpRequest& request);

    QSet<QString> m_liveSessions;
    QSet<QString> m_issuedSessions;
    QStringList m_calls;
    QList<qint64> m_callIDs;
    QStringList m_callSessions;
    QJsonObject m_loginArguments;
};

}  // namespace velmora::test
