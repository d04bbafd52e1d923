#pragma once

#include "support/fakehttpserver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora::test {

// A Huawei home gateway on FakeHttpServer, speaking as the family does: ASP pages with their
// data in JavaScript constructor calls, a session cookie named "Cookie", a one-time login token,
// and an incoming IP filter changed through CGI forms that carry the token of the latest filter
// page. It checks what arrives: a change is applied only inside a session, with the latest token
// (each reading of the filter page makes a new one, each change uses it up), and with the
// Referer and Origin of the gateway's own https pages; anything else leaves the filter alone.
// Like a real web server it answers a POST without a Content-Length with 411. Whatever arrives
// off the protocol is also listed in protocolFaults() for the test to check.
//
// Its start page is the login page, so detection recognises it as Huawei.
class FakeHuaweiGateway {
public:
    // A device the gateway no longer lists is left out of `devices`; one it lists without an
    // address (detached, or waiting for a lease) has the ip "--"; one that left but is still
    // listed has the status "Offline".
    struct Device {
        QString mac;  // as the gateway writes it (upper case)
        QString ip;
        QString linkID = QStringLiteral("SSID1");
        QString status = QStringLiteral("Online");
        QString hostName = QStringLiteral("--");
    };
    struct WiFiNetwork {
        int index = 1;
        QString ssid;
        bool enabled = true;
        QString radio = QStringLiteral("InternetGatewayDevice.LANDevice.1.WiFi.Radio.1");
        std::optional<std::uint64_t> bytesSent;  // none: no stPacketInfo entry
        std::uint64_t bytesReceived = 0;
    };
    struct CablePort {
        int port = 1;
        std::uint64_t bytesSent = 0;
        std::uint64_t bytesReceived = 0;
    };
    struct Rule {
        QString domain;
        QString name;
        QString proto = QStringLiteral("ALL");
        QString direction = QStringLiteral("Upstream");
        QString sourceStart;
        QString sourceEnd;
    };
    enum class Fault { none, hang, reset };

    explicit FakeHuaweiGateway(FakeHttpServer::Scheme scheme = FakeHttpServer::Scheme::http);
    // Plays the gateway on a server of the test's own (one listening at a lab gateway, say),
    // which must outlive it.
    explicit FakeHuaweiGateway(FakeHttpServer& server);
    ~FakeHuaweiGateway();
    FakeHuaweiGateway(const FakeHuaweiGateway&) = delete;
    FakeHuaweiGateway& operator=(const FakeHuaweiGateway&) = delete;

    FakeHttpServer& server() { return m_server; }
    const FakeHttpServer& server() const { return m_server; }
    std::unique_ptr<RouterHTTP> client() const { return m_server.client(); }

    // The account. lockLeft is the "LockLeft" value the login page shows (none: no variable).
    QString user = QStringLiteral("root");
    QString password = QStringLiteral("admin");
    std::optional<QString> lockLeft = QStringLiteral("0");
    // Replaces the reply of GetRandCount.asp (the token is still what it must carry).
    std::optional<QByteArray> loginTokenReply;

    QList<Device> devices;
    QList<WiFiNetwork> wifiNetworks;
    QList<CablePort> cablePorts;

    // The IP filter: on/off, its mode (as the page writes it; "0" is black list) and its rules.
    bool filterEnabled = false;
    QString filterPolicy = QStringLiteral("0");
    QList<Rule> rules;
    // Adds a rule with the next free object path; returns that path.
    QString addRule(Rule rule);
    // Changes that arrive well-formed are acknowledged but not applied.
    bool ignoreChanges = false;

    // Pages served inside the session by path, before the gateway's own (for the page crawl, or
    // to stand in for one of them), and extra text at the end of the signed-in start page.
    QMap<QByteArray, QByteArray> pages;
    QByteArray startPageExtra;
    // Scripted transport faults by path.
    QMap<QByteArray, Fault> faults;
    // By path, how many of the next requests are answered with a server error, as by a gateway
    // too busy to serve them (a login answered so signs nobody in).
    QMap<QByteArray, int> busyAnswers;
    // Server errors come as the short page some firmware sends rather than a full page.
    bool shortErrorPages = false;
    // The `nth` request to `path` (counted from now) and the `count` - 1 after it are served as
    // usual but answered with a server error (the page shortErrorPages chooses at this call): a
    // change answered so is made all the same. Takes the server's one replyAfterHandling().
    void failAfterServing(const QByteArray& path, int nth = 1, int count = 1);

    // The session ends just before the `nth` request to `path` (counted from now), which is then
    // answered as the gateway answers a request without a session: with the login page.
    void endSessionBefore(const QByteArray& path, int nth = 1);

    bool hasSession() const { return !m_session.isEmpty(); }
    int signIns() const { return m_signIns; }
    int signOuts() const { return m_signOuts; }
    // The changes applied, in order: "add <name> <address>", "set on|off", "del <path>".
    const QStringList& appliedChanges() const { return m_applied; }
    // Every token and session id handed out, to check none of them reaches a file.
    const QByteArrayList& issuedSecrets() const { return m_issued; }
    // Everything that arrived off the protocol, one sentence each.
    const QStringList& protocolFaults() const { return m_faults; }

    static inline const QByteArray filterPagePath = "/html/bbsp/ipincoming/ipincoming.asp";
    static inline const QByteArray deviceListPath = "/html/bbsp/common/GetLanUserDevInfo.asp";

private:
    HttpResponse handle(const HttpRequest& request);
    HttpResponse errorPage() const;
    HttpResponse loginPage() const;
    HttpResponse startPage() const;
    HttpResponse sessionPage(const HttpRequest& request);
    HttpResponse issueLoginToken(const HttpRequest& request);
    HttpResponse login(const HttpRequest& request);
    HttpResponse issueLogoutToken();
    HttpResponse logout(const HttpRequest& request);
    HttpResponse change(const HttpRequest& request);
    bool applyChange(const QByteArray& action, const QString& object,
                     const QList<QPair<QString, QString>>& fields);
    QByteArray deviceListPage() const;
    QByteArray wifiPage() const;
    QByteArray ethernetPage() const;
    QByteArray filterPage();
    bool inSession(const HttpRequest& request) const;
    void fault(const QString& sentence) { m_faults.append(sentence); }

    std::unique_ptr<FakeHttpServer> m_ownServer;
    FakeHttpServer& m_server;
    QByteArray m_session;
    QByteArray m_loginToken;
    QByteArray m_logoutToken;
    QByteArray m_filterToken;
    int m_nextRuleIndex = 1;
    int m_signIns = 0;
    int m_signOuts = 0;
    QMap<QByteArray, int> m_sessionEndsIn;
    QStringList m_applied;
    QByteArrayList m_issued;
    QStringList m_faults;
};

}  // namespace velmora::test
