#pragma once

#include "support/fakehttpserver.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora::test {

// An ASUS router as its mobile app sees it, keeping its state between requests:
//   GET  /             the login page ("ASUS Login", "Main_Login.asp")
//   POST /login.cgi    "login_authorization=" + Base64 of "user:password", with the app's
//                      User-Agent: {"asus_token": ...}, {"error_status": "3"} for a wrong
//                      password, {"error_status": "7", "remaining_lock_time": ...} when locked
//   POST /appGet.cgi   "hook=" + queries joined with ";" (get_clientlist(), netdev(appobj),
//                      nvram_get(KEY)), written as they are; answered from the state. A request
//                      without a live token gets an object without the asked keys, as a router
//                      answers a session that died.
//   POST /applyapp.cgi the form's MULTIFILTER_* values into nvram (unless told to ignore them)
//   GET  /Logout.asp   ends the token
// A request that breaks the app protocol (no app User-Agent, an encoded hook, a form where a
// text body belongs) fails the test and is answered 400.
class FakeASUSRouter : public FakeHttpServer {
public:
    explicit FakeASUSRouter(Scheme scheme = Scheme::http, QObject* parent = nullptr);

    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("secret");
    // Sign-ins are refused with this many seconds to wait.
    std::optional<QString> lockedFor;
    // The login page's status; its body is the same whatever it is.
    int homeStatus = 200;
    // The "get_clientlist" and "netdev" objects of the hooks.
    QJsonObject clients;
    QJsonObject netdev;
    // Settings nvram_get() answers; a key missing here is missing from the reply.
    QMap<QString, QString> nvram;
    // An apply is answered but changes nothing.
    bool ignoresApply = false;
    int applyStatus = 200;

    // Tokens handed out and not yet ended by a logout.
    const QSet<QString>& liveTokens() const { return m_liveTokens; }
    // Every token handed out.
    const QSet<QString>& issuedTokens() const { return m_issuedTokens; }
    // Ends every session, as a router reboot does.
    void endSessions() { m_liveTokens.clear(); }

    // A client of get_clientlist(): online, on the given "isWL" band.
    static QJsonObject clientEntry(const QString& mac, const QString& ip, const QString& name,
                                   const QString& band = QStringLiteral("0"));

    // The login page detection recognises.
    static const QByteArray startPage;

private:
    HttpResponse login(const HttpRequest& request);
    HttpResponse appGet(const HttpRequest& request);
    HttpResponse apply(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request);
    bool hasLiveToken(const HttpRequest& request) const;

    QSet<QString> m_liveTokens;
    QSet<QString> m_issuedTokens;
    int m_nextToken = 1;
};

}  // namespace velmora::test
