#pragma once

#include "support/fakehttpserver.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora::test {

// One attached device as the router lists it.
struct FakeNetgearDevice {
    QString mac;  // "AA:BB:CC:00:11:22"
    QString ip;
    QString name;
    QString connectionType;  // "wired", "2.4GHz", "5GHz"
};

// A Netgear router's SOAP app interface, "/soap/server_sa/" on port 5000 and on port 80 (where
// its web start page also lives). Calls are dispatched on "SOAPAction"; every one must carry
// the same session id in its header and its envelope. A sign-in ("SOAPLogin", or
// "ParentalControl"/"Authenticate" on older firmware) sets a session cookie; without it, or once
// the session has expired, every call answers code "401" with HTTP 200. Block changes are
// staged between "ConfigurationStarted" and "ConfigurationFinished" and applied by the latter.
// Requests that break the protocol are answered with code "400" and noted in `complaints`.
class FakeNetgearRouter {
public:
    FakeNetgearRouter(QString user, QString password);

    FakeHttpServer port80;
    FakeHttpServer port5000;
    // Port 5000 refuses connections (it is left out of servers()).
    bool port5000Closed = false;

    QList<const FakeHttpServer*> servers() const;
    // Detection's client: plain HTTP on port 5000.
    std::unique_ptr<RouterHTTP> client() const;

    // The attached devices, the only ones the router lists.
    QList<FakeNetgearDevice> devices;
    // Devices the router knows but lists nowhere while they are away; a block by MAC stands
    // for them all the same.
    QList<FakeNetgearDevice> detached;
    // Moves a device between the two lists, by its upper-case MAC.
    void detach(const QString& mac) { moveDevice(devices, detached, mac); }
    void attach(const QString& mac) { moveDevice(detached, devices, mac); }
    bool blockingEnabled = false;
    // Upper-case MACs marked "Block".
    QSet<QString> blocked;
    // Firmware without "GetAttachDevice2" (it answers "501").
    bool oldFormatOnly = false;
    bool knowsSOAPLogin = true;
    bool knowsAuthenticate = true;
    // When set, "SetBlockDeviceByMAC" answers this code and changes nothing.
    QString changeRefusal;
    // Actions answered with a code of the test's choosing and no payload.
    QMap<QString, QString> forcedCodes;

    // Ends the session: calls answer "401" until the next sign-in.
    void expireSession() { m_session.clear(); }
    // The session cookie handed out last, also after it ended.
    const QString& lastSession() const { return m_lastSession; }
    bool transactionOpen() const { return m_transactionOpen; }

    // "<port> <action>" per call, in order.
    QStringList calls;
    QStringList complaints;

private:
    static void moveDevice(QList<FakeNetgearDevice>& from, QList<FakeNetgearDevice>& to,
                           const QString& mac);
    HttpResponse soap(const HttpRequest& request, int port);
    HttpResponse answer(const QString& action, const QMap<QString, QString>& arguments,
                        QString* setCookie);
    QString attachedDevices() const;
    QString attachDeviceList() const;

    QString m_user;
    QString m_password;
    QString m_session;
    QString m_lastSession;
    bool m_transactionOpen = false;
    QMap<QString, bool> m_staged;  // MAC -> blocked
    bool m_stagedEnable = false;
};

}  // namespace velmora::test
