#pragma once

#include "platform/clock.h"
#include "router/routerdriver.h"
#include "router/routerhttp.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace velmora {

// Huawei home gateways (HG8245 and kin). Their ASP pages carry the data as JavaScript: variable
// assignments (`var LockLeft = '45';`) and constructor calls (`new USERDevice("...", ...)`).
// Changes go through CGI forms that must carry the token of the page they were made from
// (x.X_HW_Token). The session lives in the client's cookie jar.
//
// Internet blocks are rules of the incoming IP filter that drop all upstream traffic from a
// device's current IPv4 address; the filter is kept on, in black-list mode. Each MAC is turned
// into an address through the gateway's LAN device list first.
//
// Transport failures and the page content decide, not the HTTP status, with one exception: a
// server error answered to a sign-in, a page read or a change is the gateway failing, never a
// sign of an ended session.
class HuaweiRouter final : public RouterDriver {
public:
    // One incoming-filter rule.
    struct IPFilterRule {
        // The rule's object path, which a deletion names.
        QString domain;
        QString name;
        QString proto;
        QString direction;
        QString sourceStart;
        QString sourceEnd;

        bool operator==(const IPFilterRule&) const = default;
    };

    // One reading of the incoming IP filter page.
    struct IPFilterState {
        // The object path of the filter's global settings entry.
        QString domain;
        bool enabled = false;
        // 0 is black list; anything else a white-list or ACL mode, which is never changed.
        qint64 policy = 0;
        QList<IPFilterRule> rules;
        // The page token every change must carry.
        QString token;

        bool operator==(const IPFilterState&) const = default;
    };

    // One row of the gateway's LAN device list.
    struct DeviceEntry {
        // Canonical form.
        QString mac;
        // Present only when isUsableIPv4() accepts it.
        std::optional<QString> ip;
        bool online = false;

        bool operator==(const DeviceEntry&) const = default;
    };

    // What every rule name the app gives starts with; a user's own rules rarely do.
    static inline const QString blockRuleNamePrefix = QStringLiteral("CV ");
    static constexpr std::chrono::seconds pageTimeout{10};
    static constexpr std::chrono::seconds changeTimeout{20};

    // `http` is the client for the gateway; `clock` stamps the snapshots and must outlive the
    // driver.
    explicit HuaweiRouter(std::unique_ptr<RouterHTTP> http, Clock& clock = SystemClock::shared());

    RouterHTTP& http() { return *m_http; }
    const RouterHTTP& http() const { return *m_http; }
    bool isLoggedIn() const { return m_isLoggedIn; }

    // Session. signIn() throws unreachable (also for a login or start page answered with a
    // server error: a busy gateway), unexpected (no usable login token), lockedOut (with the
    // seconds the login page shows) or wrongPassword; signOut() sends nothing unless signed in.
    QCoro::Task<> signIn(QString user, QString password) override;
    QCoro::Task<> signOut() override;

    // Saves the status pages, from six known ones through the ".asp" pages they link to, breadth
    // first, at most 120. Never throws.
    QCoro::Task<int> saveDiagnosticPages() override;

    // The device list (essential), the Wi-Fi and Ethernet status pages and the blocked list (both
    // left out when they cannot be read).
    QCoro::Task<RouterSnapshot> snapshot() override;

    // Blocking by MAC. The device list can still show a departed device at an address another
    // device holds now, so an address belongs to a device only when that device alone shows it,
    // or is the only online one of those that do; no operation acts on an address nobody owns.
    //
    // blockedMACs() fails rather than answer "nobody" when rules are in force but the device
    // list is empty. unblock() of a device without an address of its own deletes nothing: it
    // succeeds unless one of the app's rules has an address nobody owns (which may be this
    // device's), and then fails so the caller keeps its record and tries again later.
    // unblockAt() knows the address the block was made for (blockedAddress() after block()): it
    // lifts the device's current address as unblock() does, and the app's own rules for that
    // address wherever the device is now, so the block never passes to the address's next holder.
    // unblockRecorded() is for a block whose record names no address of its own. A device listed
    // with an address has that address lifted as unblock() does (or, when only stale entries
    // show it, the app's rules for it unless another record accounts for them), and nothing
    // else. A device not listed, or listed without an address, has every rule of the app's
    // lifted whose address no listed device shows and no other record accounts for: a rule at
    // an address a device shows now stands for that device's block, made perhaps by the app on
    // another computer. It fails rather than lift anything by an empty device list.
    QCoro::Task<QSet<QString>> blockedMACs() override;
    QCoro::Task<> block(QString mac, QString name) override;
    QCoro::Task<> unblock(QString mac) override;
    std::optional<QString> blockedAddress() const override { return m_blockedAddress; }
    QCoro::Task<> unblockAt(QString mac, QString address) override;
    QCoro::Task<std::optional<QString>> addressToBlock(QString mac) override;
    QCoro::Task<> unblockRecorded(QString mac, RecordedBlocks others) override;

    // The IP filter, for the blocking operations above and the command-line filter tools. Every
    // change carries the token of the most recent reading and is judged by reading the filter
    // again.
    QCoro::Task<IPFilterState> readIPFilter();
    QCoro::Task<QList<DeviceEntry>> readDevices();
    // Sends one change ("add", "set" or "del") on an object; fails only on transport failures.
    // The reply's HTTP status, which only names the reason once a reading shows the change
    // missing.
    QCoro::Task<int> postFilterChange(QString action, QString object, RouterForm fields,
                                      QString token);
    QCoro::Task<> blockIP(QString address, QString name);
    QCoro::Task<> unblockIP(QString address);
    QCoro::Task<> setIPFilterEnabled(bool on);

    // Page readers: plain functions without side effects.

    // Throws sessionExpired when the page is the login form, the waiting page or shorter than 200
    // characters.
    static void checkSessionPage(const QString& page);
    // The check of every data page read: a reply with a server error status (500 to 599) that
    // shows no login form or waiting page throws unexpected naming the status; any other reply
    // is judged by checkSessionPage().
    static void checkDataPage(int status, const QString& page);
    // The argument lists of every call of `new <name>(...)`, in page order; quoted arguments
    // unquoted and unescaped, the others trimmed of blanks and tabs.
    static QList<QStringList> constructorArguments(const QString& name, const QString& page);
    // The contents of a double-quoted JavaScript literal with its escapes resolved (\xHH gives
    // the byte, a backslash before any other byte gives that byte).
    static QString unescapeJSString(const QString& raw);
    // The single-quoted value of `var <name> ='...'` or `var <name> = '...'`.
    static std::optional<QString> jsVariable(const QString& name, const QString& page);

    // The online devices of the LAN device list, the first entry of each MAC.
    static QList<RouterClient> parseClients(const QString& page);
    // The enabled Wi-Fi networks ("SSID<n>") with their counters, sorted by id.
    static QList<RouterLink> parseWiFiLinks(const QString& page);
    // The cable ports ("LAN<n>") with traffic or with a client on them, sorted by id.
    static QList<RouterLink> parseCablePorts(const QString& page, const QSet<QString>& linkIDs);

    // Throws unexpected when the page has no global filter entry or no page token.
    static IPFilterState parseIPFilterPage(const QString& page);
    // Every entry of the LAN device list, online or not, the first entry of each MAC.
    static QList<DeviceEntry> parseLanDevices(const QString& page);
    // The single addresses the filter blocks: empty unless it is on and in black-list mode.
    static QSet<QString> blockedIPs(const IPFilterState& state);
    // Upstream, all protocols, one source address (no range): the shape of a block rule.
    static bool isSingleAddressBlockRule(const IPFilterRule& rule);
    static bool isUsableIPv4(const QString& text);
    // "CV " and the ASCII letters, digits, "-", "_" and "." of the name, 20 characters at most.
    static QString blockRuleName(const QString& deviceName);
    // The ".asp" pages a page links to, in page order, without the unsafe ones and the pages that
    // hand out sign-in tokens.
    static QStringList aspLinks(const QString& page);
    // The page with the value of its token input masked, fit to be saved.
    static QString withoutPageToken(const QString& page);

private:
    // An optional sign and ASCII digits within 64 bits, nothing else.
    static std::optional<qint64> signedDecimal(QStringView text);
    // The argument lists of the device list's "USERDeviceNew" calls, then its "USERDevice" ones.
    static QList<QStringList> userDeviceEntries(const QString& page);
    // Character counts are of user-perceived characters: CR LF is one.
    static bool isShorterThan(const QString& text, qsizetype characters);
    // The login form or the waiting page.
    static bool showsSignIn(const QString& page);
    // The login form, the waiting page, or a page too short to hold data.
    static bool isLoginPage(const QString& page, qsizetype minimumDataPageCharacters);
    static bool isServerError(int status);
    // "The router answered with server error <status>.", as unexpected.
    static RouterError serverError(int status);
    // Why a change a reading does not show failed: the server error the change was answered
    // with, else `sentence`.
    static RouterError changeNotShown(int status, const char* sentence);
    QCoro::Task<RouterHTTP::Response> getPage(QString path);
    // Deletes the block rules for `address` (only those named by the app with `ownOnly`), each
    // with the token of a reading of its own, and fails when one is still listed afterwards.
    QCoro::Task<> deleteBlockRules(QString address, bool ownOnly);
    // The devices of the filter's block rules: the MACs holding the addresses it blocks. Throws
    // when rules are in force but the device list is empty.
    static QSet<QString> blockedDevices(const IPFilterState& filter,
                                        const QList<DeviceEntry>& devices);
    // The app's own block rules, in force or not, by address, with the device holding each.
    static RuleHolders ruleHolders(const IPFilterState& filter, const QList<DeviceEntry>& devices);

    std::unique_ptr<RouterHTTP> m_http;
    Clock& m_clock;
    bool m_isLoggedIn = false;
    std::optional<QString> m_blockedAddress;
    // The device and address addressToBlock() found, for the block() that follows it.
    std::optional<std::pair<QString, QString>> m_plannedBlock;
};

}  // namespace velmora
