#pragma once

#include "support/fakehttpserver.h"
#include "support/testcrypto.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::test {

// A TP-Link router's web interface, every request a POST under "/cgi-bin/luci/;stok=<token>/"
// with the browser's Referer and Origin:
//   login?form=keys  "operation=read": the password key (1024-bit RSA, made here)
//   login?form=auth  "operation=read": the sign key (512-bit RSA) and the sequence number
//   login?form=login plain "operation=login&password=<RSA hex>", or encrypted: the form fields
//                    "sign" and "data" only. The sign's pieces are decrypted with the sign key
//                    and must read "k=<AES key>&i=<IV>&h=<MD5 of user and password>&s=<seq +
//                    length of data>"; data is decrypted with that key and IV and must read
//                    "...&confirm=true" with the password under the password key. Success
//                    hands out a token and the cookie "sysauth".
//   admin/status?form=all&operation=read  the status object (token and cookie required)
//   admin/system?form=logout&operation=write  ends the token
// After an encrypted login every request must be encrypted ("h" and "s" only in the sign, data
// the JSON {"operation": "<op>"}) and every reply is. Anything that breaks the protocol fails
// the test and is answered 400.
class FakeTPLinkRouter : public FakeHttpServer {
public:
    // How the router answers the auth read: with the sign key, as firmware without it does
    // (404), with a sequence number it cannot have, or failing for now (a reset, a 503 page,
    // silence).
    enum class AuthRead { signKey, notFound, letterInSeq, reset, serverError, silence };

    explicit FakeTPLinkRouter(Scheme scheme = Scheme::http, QObject* parent = nullptr);

    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("secret");
    qint64 seq = 100;
    AuthRead authRead = AuthRead::signKey;
    // Replaces the keys read's reply.
    std::optional<HttpResponse> keysReply;
    // Logins are refused with this error code, whatever the password.
    std::optional<QString> loginErrorCode;
    // Calls are answered with this status and an HTML page (a session the router ended).
    std::optional<int> callStatus;
    // Calls are refused ("success" false) with this "errorcode"; undefined leaves it out.
    std::optional<QJsonValue> callRefusal;
    // Encrypted replies carry a "data" that is not base64.
    bool badReplyData = false;
    // The token the next login hands out; random hex when empty.
    QString nextToken;
    // The status object.
    QJsonObject status;

    // What the router read from the encrypted requests: each sign text and each clear text.
    const QStringList& signTexts() const { return m_signTexts; }
    const QStringList& clearTexts() const { return m_clearTexts; }
    const QSet<QString>& liveTokens() const { return m_liveTokens; }
    // Every secret the conversation used, for checks that none leaked into logs or files.
    QStringList secretsSeen() const;

    static QJsonObject clientEntry(const QString& mac, const QString& ip, const QString& name,
                                   const QString& wireType);
    // The login page detection recognises.
    static const QByteArray startPage;

private:
    // A request's clear text, and whether its sign carried the credential's hash.
    struct Opened {
        QString clear;
        bool hashMatches = false;
    };

    HttpResponse handle(const HttpRequest& request);
    HttpResponse login(const HttpRequest& request, const Opened& opened, bool encrypted);
    HttpResponse sessionCall(const HttpRequest& request, const QString& page,
                             const QString& operation);
    // Checks and opens an encrypted request; none (after a test failure) when it breaks the
    // protocol.
    std::optional<Opened> openEncrypted(const HttpRequest& request, bool isLogin);
    HttpResponse reply(const QJsonObject& object) const;
    bool passwordMatches(const QString& hex) const;
    QByteArray baseURL(const HttpRequest& request) const;

    TestRSAKey m_passwordKey;
    TestRSAKey m_signKey;
    bool m_encrypted = false;
    QString m_aesKey;
    QString m_aesIV;
    QString m_cookie;
    QSet<QString> m_liveTokens;
    QStringList m_signTexts;
    QStringList m_clearTexts;
    QStringList m_secrets;
};

}  // namespace velmora::test
