#pragma once

#include "platform/clock.h"
#include "router/routerdriver.h"
#include "router/routerhttp.h"
#include "router/routersignatures.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

// Xiaomi home routers, through the JSON interface of their web administration over plain HTTP.
// The login proves the password with a digest of a fresh nonce and the password's digest with
// the key of the login page; the token it gives goes in the path of every interface call
// ("/cgi-bin/luci/;stok=<token>/api/<name>"), and a call answered with code 401 means the
// session is gone. A device's internet access is its "wan" permission, which blocking switches.
class XiaomiRouter final : public RouterDriver {
public:
    explicit XiaomiRouter(std::unique_ptr<RouterHTTP> http, Clock& clock = SystemClock::shared());

    const RouterHTTP& http() const { return *m_http; }

    QCoro::Task<> signIn(QString user, QString password) override;
    QCoro::Task<> signOut() override;
    // The device list and the status, as their interface names with ".json".
    QCoro::Task<int> saveDiagnosticPages() override;
    // The connected devices with their band and traffic, the internet line, the blocked set.
    QCoro::Task<RouterSnapshot> snapshot() override;
    QCoro::Task<QSet<QString>> blockedMACs() override;
    QCoro::Task<> block(QString mac, QString name) override;
    QCoro::Task<> unblock(QString mac) override;

    // One interface call of the session: its reply object, whatever its code but 401.
    QCoro::Task<QJsonObject> apiGet(QString name);

    // Readers of the replies, pure so they can be tested and fuzzed on their own.
    // The connected devices of the list, with their traffic from the status's "dev" entries.
    static QList<RouterClient> deviceTraffic(const QJsonObject& deviceList,
                                             const QJsonObject& status);
    // One entry of the list; none when it has no MAC or none of its addresses is online.
    static std::optional<RouterClient> parseDevice(
        const QJsonObject& entry, const QHash<QString, RouterDeviceUsage>& usageByMAC);
    // The devices whose "wan" permission is "0", connected or not.
    static QSet<QString> blockedFromDeviceList(const QJsonObject& deviceList);
    // The internet line's counters, when the status gives both.
    static QList<RouterLink> internetLink(const QJsonObject& status);

private:
    // The device list, which must carry its "list": an error object in its place is no answer.
    QCoro::Task<QJsonObject> deviceList();
    QCoro::Task<> setMacFilter(QString mac, bool wan);
    QString sessionPath(const QString& tail) const;

    std::unique_ptr<RouterHTTP> m_http;
    Clock& m_clock;
    QString m_token;
};

// Detection's factory: the interface is spoken over plain HTTP, whatever scheme answered.
std::unique_ptr<RouterDriver> makeXiaomiRouter(const ProbedReply& reply,
                                               const RouterHTTPFactory& makeHTTP, Clock& clock);

}  // namespace velmora
