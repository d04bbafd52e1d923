#pragma once

#include "platform/clock.h"
#include "router/routerdriver.h"
#include "router/routerhttp.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora {

// OpenWrt routers through ubus, JSON-RPC 2.0 at "/ubus" of the web server: a session from
// "session.login", then the DHCP leases, host hints and network devices of LuCI's "luci-rpc"
// object. Reading only: blocking keeps the contract's unsupported defaults.
class OpenWrtRouter final : public RouterDriver {
public:
    // The session ubus knows before a login.
    static inline const QString nullSession = QString(32, u'0');

    explicit OpenWrtRouter(std::unique_ptr<RouterHTTP> http, Clock& clock = SystemClock::shared());

    const RouterHTTP& http() const { return *m_http; }

    // Logs in as `user` ("root" when empty).
    QCoro::Task<> signIn(QString user, QString password) override;
    // Destroys the session on the router, whatever it is, and forgets it.
    QCoro::Task<> signOut() override;
    // The three luci-rpc replies as "<method>.json".
    QCoro::Task<int> saveDiagnosticPages() override;
    // Clients from the DHCP leases (named from the host hints), links of the Wi-Fi devices.
    QCoro::Task<RouterSnapshot> snapshot() override;

    // One call of `method` on the ubus `object` in the current session; the reply's data object.
    QCoro::Task<QJsonObject> ubusCall(QString object, QString method, QJsonObject arguments);

    // Readers of the replies, pure so they can be tested and fuzzed on their own.
    // The data of a call's reply, or the RouterError it amounts to.
    static QJsonObject judgeReply(const RouterHTTP::Response& reply, const QString& object,
                                  const QString& method);
    static QList<RouterClient> parseDHCPLeases(const QJsonObject& leases, const QJsonObject& hints);
    static std::optional<RouterClient> parseLease(const QJsonObject& lease,
                                                  const QJsonObject& hints);
    // The Wi-Fi devices that are up, sorted by name.
    static QList<RouterLink> parseNetworkDevices(const QJsonObject& devices);
    static std::optional<RouterLink> parseNetworkDevice(const QString& name,
                                                        const QJsonValue& value);

private:
    std::unique_ptr<RouterHTTP> m_http;
    Clock& m_clock;
    QString m_session = nullSession;
    // The JSON-RPC id of the last call; the first call carries 2.
    std::int64_t m_callID = 1;
};

}  // namespace velmora
