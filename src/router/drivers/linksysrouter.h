#pragma once

#include "platform/clock.h"
#include "router/routerdriver.h"
#include "router/routerhttp.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

// Linksys over JNAP: every call is a POST of a JSON object to "/JNAP/", the action named in the
// "X-JNAP-Action" header and the sign-in carried in "X-JNAP-Authorization". Reads only: the
// blocking operations keep the contract's "unsupported", and a snapshot has no links and no
// blocked set.
class LinksysRouter final : public RouterDriver {
public:
    // Every action name is appended to this namespace.
    static const QString actionNamespace;

    explicit LinksysRouter(std::unique_ptr<RouterHTTP> http, Clock& clock = SystemClock::shared());

    const RouterHTTP& http() const { return *m_http; }

    // Keeps the credential for the header and has the router check the admin password; an empty
    // user signs in as "admin".
    QCoro::Task<> signIn(QString user, QString password) override;
    // Forgets the credential; sends nothing.
    QCoro::Task<> signOut() override;
    // "GetDevices.json": the device list, pretty-printed.
    QCoro::Task<int> saveDiagnosticPages() override;
    QCoro::Task<RouterSnapshot> snapshot() override;

    // The reply to an action judged: its "output" object (empty when it has none), or the
    // failure it stands for. The "result" of a JSON object decides whatever the HTTP status.
    static QJsonObject jnapOutput(const QString& action, const RouterHTTP::Response& reply);
    // The clients of "devicelist/GetDevices"'s output, in the router's order.
    static QList<RouterClient> parseDevices(const QJsonObject& output);
    // One device object; none for the router itself and entries without a usable MAC.
    static std::optional<RouterClient> parseDevice(const QJsonObject& device);

private:
    QCoro::Task<QJsonObject> jnapCall(QString action);
    QCoro::Task<QString> devicesPage();

    std::unique_ptr<RouterHTTP> m_http;
    Clock& m_clock;
    QString m_auth;
};

}  // namespace velmora
