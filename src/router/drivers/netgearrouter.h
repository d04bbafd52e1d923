#pragma once

#include "platform/clock.h"
#include "router/drivers/soaptext.h"
#include "router/routerdriver.h"
#include "router/routererror.h"
#include "router/routerhttp.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

// Netgear over its SOAP app interface: every call is a POST of a SOAP 1.1 envelope to
// "/soap/server_sa/" on plain HTTP, port 5000 or else port 80, and the reply's ResponseCode
// ("000"/"001" for success) says whether the router did it. Blocks are the router's own per-MAC
// access control, changed inside a configuration transaction.
class NetgearRouter final : public RouterDriver {
public:
    // A reply's body and its response code.
    struct SOAPReply {
        QString body;
        QString code;
    };

    // `http` is detection's port-5000 client; `makeHTTP` makes the two candidate clients of the
    // sign-in (port 5000, then port 80) for the same host.
    NetgearRouter(std::unique_ptr<RouterHTTP> http, RouterHTTPFactory makeHTTP,
                  Clock& clock = SystemClock::shared());

    const RouterHTTP& http() const { return *m_http; }

    // Tries port 5000, then port 80; the client that accepts carries the rest of the conversation.
    QCoro::Task<> signIn(QString user, QString password) override;
    QCoro::Task<> signOut() override;
    // "GetAttachDevice2.xml": the attached-device list as the router gives it.
    QCoro::Task<int> saveDiagnosticPages() override;
    QCoro::Task<RouterSnapshot> snapshot() override;
    QCoro::Task<QSet<QString>> blockedMACs() override;
    // `name` is not used: the router keeps blocks by MAC alone.
    QCoro::Task<> block(QString mac, QString name) override;
    QCoro::Task<> unblock(QString mac) override;

    // The session id the app interface expects in the header, the envelope and the transaction.
    // A fixed protocol value, not a secret.
    static const QString sessionID;

    // What a reply answered: its first ResponseCode, else its HTTP status in decimal ("401",
    // "200", "0" for a reply that was no HTTP).
    static QString responseCode(const QString& body, int status);
    static QString soapEnvelope(const QString& service, const QString& action,
                                const SOAPArguments& arguments);
    // The new list format: the Device elements of a "GetAttachDevice2" reply.
    static QList<RouterClient> parseAttachedDevices(const QString& body);
    // The old list format: the "@"-separated records of "GetAttachDevice"'s NewAttachDevice.
    static QList<RouterClient> parseAttachDeviceList(const QString& text);
    // The MACs of the Device elements marked "Block".
    static QSet<QString> blockedDevices(const QString& body);
    // The link label of a connection type ("wired", "2.4GHz", "5G", ...).
    static QString linkName(const QString& connectionType);

private:
    QCoro::Task<SOAPReply> netgearSOAP(QString service, QString action, SOAPArguments arguments);
    QCoro::Task<SOAPReply> netgearSOAP(QString service, QString action, SOAPArguments arguments,
                                       RouterHTTP* client);
    QCoro::Task<QString> attachedDevicesPage();
    QCoro::Task<QString> signInCode(RouterHTTP* candidate, QString user, QString password);
    // Signs in on one port: none when it accepted (its client carries the conversation from
    // then on), else why it failed. A wrong password is thrown: the other port would say the same.
    QCoro::Task<std::optional<RouterError>> signInOnPort(int port, QString user, QString password);
    QCoro::Task<> setBlocked(QString mac, bool blocked);

    std::unique_ptr<RouterHTTP> m_http;
    RouterHTTPFactory m_makeHTTP;
    Clock& m_clock;
};

}  // namespace velmora
