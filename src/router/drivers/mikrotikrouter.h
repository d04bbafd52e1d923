#pragma once

#include "platform/clock.h"
#include "router/routerdriver.h"
#include "router/routerhttp.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

// MikroTik routers through the RouterOS REST interface: JSON under "/rest/" of the router's own
// web server, with HTTP Basic authorisation on every request (RouterOS keeps no session). The
// clients are the bound DHCP leases merged with the Wi-Fi registration tables; a device is
// blocked by a drop rule of our own (comment "CV block ...") in the firewall's forward chain.
class MikroTikRouter final : public RouterDriver {
public:
    explicit MikroTikRouter(std::unique_ptr<RouterHTTP> http, Clock& clock = SystemClock::shared());

    const RouterHTTP& http() const { return *m_http; }

    // Keeps the Basic credential and proves it on "system/identity".
    QCoro::Task<> signIn(QString user, QString password) override;
    QCoro::Task<> signOut() override;
    // The leases and both registration tables as ".json" pages.
    QCoro::Task<int> saveDiagnosticPages() override;
    QCoro::Task<RouterSnapshot> snapshot() override;
    QCoro::Task<QSet<QString>> blockedMACs() override;
    QCoro::Task<> block(QString mac, QString name) override;
    QCoro::Task<> unblock(QString mac) override;

    // One REST call: `path` below "/rest/", `body` sent as compact JSON. Returns the reply's
    // JSON (an empty object for an empty body). Throws RouterError for a refusal and
    // RouterJSONError for a successful reply that is not JSON.
    QCoro::Task<QJsonValue> restCall(QString method, QString path,
                                     std::optional<QJsonObject> body = std::nullopt);

    // Readers of the replies, pure so they can be tested and fuzzed on their own.
    // The JSON of a REST reply, or the failure it amounts to.
    static QJsonValue judgeReply(const RouterHTTP::Response& reply);
    // The rows of a list reply: the objects of an array; none for anything else.
    static std::optional<QList<QJsonObject>> rowsOf(const QJsonValue& reply);
    // Bound leases first (a lease's own MAC and address win), then the Wi-Fi clients without a
    // lease; links and counters from the registrations.
    static QList<RouterClient> mergeClients(const QList<QJsonObject>& leases,
                                            const QList<QJsonObject>& registrations);
    // A rule this program wrote: comment beginning "CV block" and action "drop".
    static bool isOwnBlockRule(const QJsonObject& row);
    // The rule that blocks `mac`, labelled with the first 40 characters of `name`.
    static QJsonObject blockRule(const QString& mac, const QString& name);

private:
    // A field of a row as text: RouterOS writes most values as strings, some as numbers or
    // booleans.
    static std::optional<QString> field(const QJsonObject& row, const char* name);

    QCoro::Task<QList<QJsonObject>> ownBlockRules();
    QCoro::Task<QList<QJsonObject>> registrations();

    std::unique_ptr<RouterHTTP> m_http;
    Clock& m_clock;
    QString m_authHeader;
};

}  // namespace velmora
