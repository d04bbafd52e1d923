#pragma once

#include "platform/clock.h"
#include "router/drivers/ztefeeds.h"
#include "router/routerdriver.h"
#include "router/routererror.h"
#include "router/routerhttp.h"
#include "router/routerrequest.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

// The driver of ZTE home gateways. Everything goes to the path "/" with query parameters:
// "loginData" endpoints sign in and out (JSON, and the login token as text in tags),
// "menuView" endpoints give a menu page's HTML, "menuData" endpoints a data feed of <Instance>
// records, and changes are posted to the feeds with the filter page's token. The gateway's
// status is never judged: its replies are read by their text.
//
// Blocking works through the MAC filter in black-list mode ("Discard") with one "Route" rule per
// device. A filter in allow-list mode is never switched, and every change is read back.
class ZTERouter final : public RouterDriver {
public:
    // The firewall's global settings, from the first instance of "firewall_filterglobal_m.lua".
    struct FilterGlobals {
        QString instID;
        // The MAC filter is on ("1").
        bool macEnabled = false;
        // "Discard" is the black list; anything else counts as allow-list mode.
        QString macTarget;
        // The URL filter's switch and mode, kept as text and written back unchanged.
        QString urlEnabled;
        QString urlTarget;

        bool operator==(const FilterGlobals&) const = default;
    };

    // One rule of "firewall_macfilter_m.lua".
    struct MacRule {
        // Needed to delete the rule.
        QString instID;
        QString name;
        // "Route" marks a rule that cuts internet access.
        QString type;
        QString proto;
        // Canonical MAC.
        QString src;
        // As the gateway gives it; empty when missing.
        QString dst;

        bool operator==(const MacRule&) const = default;
    };

    // The black-list mode of the MAC filter.
    static inline const QString discardTarget = QStringLiteral("Discard");
    // Every request of this driver waits this long at most.
    static constexpr std::chrono::seconds requestTimeout{10};

    // `http` talks to the gateway with the scheme detection found; `clock` (outliving the
    // driver) gives the snapshot's time and the feeds' time parameter.
    explicit ZTERouter(std::unique_ptr<RouterHTTP> http, Clock& clock = SystemClock::shared());

    // The client of this conversation, for command-line modes that send requests of their own.
    RouterHTTP& http() const { return *m_http; }
    // The "sess_token" of the login replies, sent back with sign-in and sign-out.
    const QString& sessionToken() const { return m_sessionToken; }
    // The filter page's token, refreshed before every change.
    const QString& postToken() const { return m_postToken; }
    bool isLoggedIn() const { return m_isLoggedIn; }

    // Starts from an empty cookie jar and post token. Throws lockedOut, wrongPassword (with the
    // gateway's message when it gave one), unexpected or unreachable.
    QCoro::Task<> signIn(QString user, QString password) override;
    // Posts the logout only for a signed-in driver; never throws.
    QCoro::Task<> signOut() override;

    // The path of the menu page `view`: "/?_type=menuView&_tag=" + view + "&Menu3Location=0".
    static QString menuPagePath(const QString& view);

    // Loads the menu page `view` when given (its reply is dropped), then the data feed `data`,
    // and returns the feed's text as it is: callers look for "SessionTimeout" themselves.
    QCoro::Task<QString> loadData(std::optional<QString> view, QString data);

    // Saves the start page, the menu pages it leads to and their feeds, breadth first, at most
    // maximumSavedPages in all, with the session's tokens masked. Never throws.
    QCoro::Task<int> saveDiagnosticPages() override;
    static constexpr int maximumSavedPages = 150;

    // Wi-Fi networks, cable ports, clients of both device feeds and the blocked set (absent when
    // the filter could not be read). Throws when a feed cannot be loaded, and unexpected("The
    // router ended the session.") when the Wi-Fi feed says the session is over.
    QCoro::Task<RouterSnapshot> snapshot() override;

    // The MAC filter's records. Reads on their own: an ended session shows as the gateway's
    // missing data ("Couldn't read the router's filter settings.", "The router ended the
    // session."), never as sessionExpired.
    QCoro::Task<FilterGlobals> readFilterGlobals();
    QCoro::Task<QList<MacRule>> readMacRules();

    // The sources of the "Route" rules while the filter is on in "Discard" mode, else empty.
    QCoro::Task<QSet<QString>> blockedMACs() override;
    // Switches the filter on in "Discard" mode when it is off, adds a "Route" rule named
    // blockRuleName(name) unless one exists, and reads it back. Refuses a filter in allow-list
    // mode. A session that ends on the way is sessionExpired, so the caller may retry.
    QCoro::Task<> block(QString mac, QString name) override;
    // Deletes every "Route" rule of `mac` (the user's other rules stay) and reads the list back.
    // The filter's switch is left as it is.
    QCoro::Task<> unblock(QString mac) override;
    // Writes the filter's switch with the other four settings of `globals`; nothing is read back.
    QCoro::Task<> setMacFilter(bool enabled, FilterGlobals globals);

    // "CV " and the ASCII letters, digits, "-", "_" and "." of `name` ("device" when none),
    // cut to 10 characters: "Galaxy-A07" gives "CV Galaxy-".
    static QString blockRuleName(const QString& name);
    // The last `_sessionTmpToken = "\xNN…"` of the filter page, its bytes read as UTF-8.
    static std::optional<QString> parsePostToken(const QString& page);
    // A rule's parameter under "OBJ_MACFILTER_ID." + name, else the bare name, else empty.
    static QString macRuleField(const QString& parameter, const zte::Instance& instance);
    // The global settings in a settings feed; none when it holds no instance.
    static std::optional<FilterGlobals> parseFilterGlobals(const QString& feed);
    // The rules with a valid source MAC, in feed order; none when the text is not the feed in
    // full with the gateway's success code (a login or error page, a refusal, an empty body),
    // which is no empty list.
    static std::optional<QList<MacRule>> parseMacRules(const QString& feed);
    // The text of a change post: the action, the fields with their values percent-encoded, and
    // the post token last.
    static QString changeBody(const QString& action, const RouterForm& fields,
                              const QString& token);
    // How the gateway answered a change: none for success, else the failure to throw.
    static std::optional<RouterError> changeReplyError(const QString& reply);

    // The snapshot's readers of parsed feeds.
    static QList<RouterLink> parseWiFiLinks(const QList<zte::Instance>& records);
    static QList<RouterLink> parseCableLinks(const QList<zte::Instance>& records);
    static QList<RouterClient> parseClients(const QList<zte::Instance>& records);

private:
    // How an ended session shows while reading the filter: a read on its own reports what it
    // could not read; inside a change it is sessionExpired, so the monitor's one retry applies.
    enum class Purpose { reading, changing };

    QCoro::Task<RouterHTTP::Response> send(RouterRequest request);
    QCoro::Task<FilterGlobals> readFilterGlobals(Purpose purpose);
    QCoro::Task<QList<MacRule>> readMacRules(Purpose purpose);
    QCoro::Task<> refreshPostToken();
    QCoro::Task<> postChange(QString data, QString action, RouterForm fields);

    std::unique_ptr<RouterHTTP> m_http;
    Clock& m_clock;
    QString m_sessionToken;
    QString m_postToken;
    bool m_isLoggedIn = false;
};

}  // namespace velmora
