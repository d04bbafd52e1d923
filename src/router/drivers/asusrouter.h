#pragma once

#include "platform/clock.h"
#include "router/drivers/asusmultifilter.h"
#include "router/routerdriver.h"
#include "router/routerhttp.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora {

// ASUS home routers, through the endpoints the maker's mobile app uses: "/login.cgi" trades the
// credentials for a session token (the cookie "asus_token"), "/appGet.cgi" answers named queries
// ("hooks") with JSON, "/applyapp.cgi" writes settings and "/Logout.asp" ends the session.
// Blocking gives a device the mode "2" in the parental-control lists (asusmultifilter.h).
class ASUSRouter final : public RouterDriver {
public:
    // The mobile app's User-Agent, which the router expects on every app endpoint.
    static inline const QString appUserAgent =
        QStringLiteral("asusrouter-Android-DUTUtil-1.0.0.245");

    explicit ASUSRouter(std::unique_ptr<RouterHTTP> http, Clock& clock = SystemClock::shared());

    const RouterHTTP& http() const { return *m_http; }

    QCoro::Task<> signIn(QString user, QString password) override;
    QCoro::Task<> signOut() override;
    // The start page as "home.html", whatever its status.
    QCoro::Task<int> saveDiagnosticPages() override;
    // Online clients sorted by MAC, the internet line's counters, the blocked list.
    QCoro::Task<RouterSnapshot> snapshot() override;
    QCoro::Task<QSet<QString>> blockedMACs() override;
    QCoro::Task<> block(QString mac, QString name) override;
    QCoro::Task<> unblock(QString mac) override;

    // One hook query; the reply's JSON object whatever its status (a dead session answers with an
    // object that lacks the asked keys). Throws nonJSONReplyError() for anything else.
    QCoro::Task<QJsonObject> appGet(QString hook);

    // Readers of the replies, pure so they can be tested and fuzzed on their own.
    // The session token of a sign-in reply, or the RouterError the reply amounts to.
    static QString signInToken(const RouterHTTP::Response& reply);
    // "get_clientlist()": the online clients, sorted by MAC.
    static QList<RouterClient> parseClientList(const QJsonObject& reply);
    static std::optional<RouterClient> parseClientEntry(const QString& key,
                                                        const QJsonValue& value);
    // "netdev(appobj)": the internet line, or nothing when either counter is unreadable.
    static QList<RouterLink> parseNetdev(const QJsonObject& reply);
    // A counter as decimal text (or a JSON number), or as hexadecimal after a lower-case "0x".
    static std::optional<std::uint64_t> parseCounter(const QString& key, const QJsonObject& object);

private:
    QCoro::Task<MultiFilterLists> readMultiFilter();
    QCoro::Task<> applyMultiFilter(MultiFilterLists lists);

    std::unique_ptr<RouterHTTP> m_http;
    Clock& m_clock;
};

// Saves the router's start page, fetched through `http` without the app's header, as
// "home.html" in an emptied diagnostics folder; 1, or 0 when the page could not be fetched.
QCoro::Task<int> saveHomePage(RouterHTTP& http);

}  // namespace velmora
