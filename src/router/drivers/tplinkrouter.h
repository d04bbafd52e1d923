#pragma once

#include "platform/clock.h"
#include "router/routerdriver.h"
#include "router/routerhttp.h"
#include "router/routerrequest.h"
#include "router/routersignatures.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace velmora {

// TP-Link home routers, through the web interface's JSON endpoints under
// "/cgi-bin/luci/;stok=<token>/". Sign-in reads two RSA keys from the router: the password key,
// under which the password travels, and the sign key. With a sign key and a sequence number the
// conversation is encrypted: every request carries "data" (the request text AES-128-CBC
// encrypted under a key and IV chosen at sign-in) and "sign" (RSA-encrypted "k", "i", "h", "s"
// values that tell the router the AES key, the credential hash and the expected data length).
// Older firmware without them takes plain form posts. The family is read only: the blocking
// operations keep the contract's "unsupported".
class TPLinkRouter final : public RouterDriver {
public:
    explicit TPLinkRouter(std::unique_ptr<RouterHTTP> http, Clock& clock = SystemClock::shared());

    const RouterHTTP& http() const { return *m_http; }
    // True once a sign-in chose the encrypted conversation.
    bool isEncrypted() const { return m_mode == Mode::encrypted; }

    QCoro::Task<> signIn(QString user, QString password) override;
    QCoro::Task<> signOut() override;
    // The status object as "status_all.json"; 1, or 0 when it could not be read.
    QCoro::Task<int> saveDiagnosticPages() override;
    // The clients of the status object; no links, no blocked list.
    QCoro::Task<RouterSnapshot> snapshot() override;

    // One request of the signed-in conversation: `path` relative to the session ("admin/status?
    // form=all"), gaining "&operation=" + `operation` unless it names one. Returns the reply's
    // "data" object when the router says "success"; a refusal whose error code speaks of a
    // "timeout" is sessionExpired, any other "The TP-Link router refused the request (...).".
    QCoro::Task<QJsonObject> call(QString path, QString operation);

    // The clients of the status object's wired, wireless and guest lists, the first entry of a
    // MAC winning.
    static QList<RouterClient> parseStatusClients(const QJsonObject& status);

private:
    enum class Mode { encrypted, plain };

    QCoro::Task<QJsonObject> encryptedPost(QString path, QString body, bool isLogin);
    // A plain form post of `body` to `path`: the reply as it came, and read as a JSON object.
    QCoro::Task<RouterHTTP::Response> plainExchange(QString path, QString body);
    QCoro::Task<QJsonObject> plainPost(QString path, QString body);
    RouterRequest browserPost(const QString& path) const;
    void checkLoginReply(const QJsonObject& reply);
    QString sessionPath(const QString& path) const;

    std::unique_ptr<RouterHTTP> m_http;
    Clock& m_clock;
    Mode m_mode = Mode::plain;
    QString m_stok;
    QString m_aesKey;
    QString m_aesIV;
    QString m_signN;
    QString m_signE;
    qint64 m_seq = 0;
    QString m_hash;
};

// Detection's factory: a TP-Link router is spoken to in the scheme it answered in.
std::unique_ptr<RouterDriver> makeTPLinkRouter(const ProbedReply& reply,
                                               const RouterHTTPFactory& makeHTTP, Clock& clock);

}  // namespace velmora
