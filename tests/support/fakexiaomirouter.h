#pragma once

#include "platform/clock.h"
#include "support/fakehttpserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::test {

// A Xiaomi router's web administration over HTTP:
//   GET  /cgi-bin/luci/web               the login page, with "key: '<key>'" when it names
//                                        one and "newEncryptMode: 1" when it asks for SHA-256
//   POST /cgi-bin/luci/api/xqsystem/login "username", "password", "logtype" 2, "nonce": the
//                                        proof H(nonce + H(password + key)) is checked here; a
//                                        nonce seen before or over a minute off the router's
//                                        clock is refused. Success makes a new current token.
//   GET  /cgi-bin/luci/;stok=<token>/api/misystem/devicelist   {"code":0,"list":[devices]}
//   GET  /cgi-bin/luci/;stok=<token>/api/misystem/status       traffic per device and the line
//   GET  /cgi-bin/luci/;stok=<token>/api/xqsystem/set_mac_filter?mac=<MAC>&wan=<0|1>
//                                        sets the device's authority.wan
//   GET  /cgi-bin/luci/;stok=<token>/web/logout                 ends the token
// Only the current token is honoured; any other gets {"code":401}. Anything that breaks the
// protocol fails the test and is answered 400.
class FakeXiaomiRouter : public FakeHttpServer {
public:
    static inline const QString builtInKey = QStringLiteral("6e1d0b9c4f72e3e85d06c1b7f49e2d1c");

    // `clock` is the router's own time, which nonces must be near; it outlives the fake.
    explicit FakeXiaomiRouter(Scheme scheme = Scheme::http, Clock& clock = SystemClock::shared(),
                              QObject* parent = nullptr);

    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("secret");
    // The key the login page names, as written there; none: the page names none and the
    // built-in key is expected.
    std::optional<QString> pageKey;
    // The login page asks for SHA-256.
    bool sha256 = false;
    // Replaces the login page (a reset, a server error, a page that is not there...).
    std::optional<HttpResponse> loginPageReply;
    // The device list's entries; set_mac_filter changes their authority.
    QList<QJsonObject> devices;
    // The status's "dev" entries and "wan" object.
    QJsonArray traffic;
    QJsonObject wan;
    // The device list answers an error object without "list".
    bool listMissing = false;
    // Items the device list holds after the devices (ones that are no object, say).
    QJsonArray listExtras;
    // The status request is reset.
    bool statusFails = false;
    // This many changes find their session ended (a router that rebooted meanwhile).
    int sessionEndsBeforeChanges = 0;
    // Changes are refused with this code and message.
    std::optional<QJsonObject> changeRefusal;
    // Changes are acknowledged with code 0 and not made.
    bool changesIgnored = false;

    const QString& currentToken() const { return m_token; }
    // Ends the session, as a router reboot does.
    void endSession() { m_token.clear(); }
    const QStringList& nonces() const { return m_nonces; }
    // Every secret of the conversation, for checks that none leaked into logs or files.
    QStringList secretsSeen() const;

    // An entry of the device list: one address, online or not, the wan permission given.
    static QJsonObject deviceEntry(const QString& mac, const QString& ip, const QString& name,
                                   const QJsonValue& type, bool online = true, bool wan = true);
    // The start page detection recognises.
    static const QByteArray startPage;

private:
    HttpResponse login(const HttpRequest& request);
    HttpResponse session(const HttpRequest& request);
    HttpResponse changeFilter(const HttpRequest& request);

    Clock& m_clock;
    QString m_token;
    QStringList m_nonces;
    QStringList m_secrets;
};

}  // namespace velmora::test
