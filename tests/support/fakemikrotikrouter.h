#pragma once

#include "support/fakehttpserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmora::test {

// A MikroTik router's REST interface (RouterOS 7), keeping its state between requests. Every
// call under "/rest/" needs the Basic credential of `user` and `password` (else 401):
//   GET    /rest/system/identity                      {"name": ...}
//   GET    /rest/ip/dhcp-server/lease                 `leases`
//   GET    /rest/interface/wifi/registration-table    `wifiRegistrations` (400 "no such
//   GET    /rest/interface/wireless/registration-table  command" when absent), the same
//   GET    /rest/ip/firewall/filter                   the rules, each with its ".id" "*N"
//   PUT    /rest/ip/firewall/filter                   a JSON rule; kept before the rule named
//                                                     by "place-before", else at the end
//   DELETE /rest/ip/firewall/filter/<id>              removes the rule (the id percent-decoded)
// The start page at "/" is RouterOS's WebFig page. Requests that break the protocol (a body
// that is not a JSON object, a PUT without its content type) fail the test and get 400.
class FakeMikroTikRouter : public FakeHttpServer {
public:
    explicit FakeMikroTikRouter(Scheme scheme = Scheme::http, QObject* parent = nullptr);

    // The credential the REST interface accepts (Basic, checked on every call).
    void setSignIn(const QString& user, const QString& password);

    std::optional<QJsonArray> wifiRegistrations = QJsonArray();
    std::optional<QJsonArray> wirelessRegistrations;
    QJsonArray leases;
    QJsonArray filterRules;
    // No REST interface (RouterOS 6, or the www service off): every "/rest/" call is 404.
    bool offersREST = true;
    // A PUT is answered as created but the rule is not kept.
    bool keepsNewRules = true;
    // Each read of the filter list shows the rules as the read before found them: the first read
    // after a change does not show it yet.
    bool listLagsOneRead = false;

    // Adds a rule with the next free id and returns the id.
    QString addRule(QJsonObject rule);
    // The ids of the rules in their order.
    QStringList ruleIDs() const;

    static QJsonObject lease(const QString& mac, const QString& ip, const QString& hostName);
    static QJsonObject registration(const QString& mac, const QString& interface,
                                    const QString& bytes);

    static const QByteArray startPage;

private:
    HttpResponse rest(const HttpRequest& request);
    HttpResponse filter(const HttpRequest& request, const QString& id);

    int m_nextRule = 1;
    std::optional<QJsonArray> m_lastRead;
};

}  // namespace velmora::test
