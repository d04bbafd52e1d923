/*
 * Plays a TP-Link router's web interface, plain or encrypted, and checks the client's cryptography
 * by undoing it with the private keys. Requests other than the start page reach handle(), which
 * serves the two key reads and the login without a session and passes the rest to sessionCall()
 * once token, cookie and body are right. The login decides the mode: an encrypted one leaves its
 * AES key and IV in the object, and reply() then encrypts what it is given until a plain login
 * follows. A client therefore reads the keys, logs in, makes its calls and logs out, in that
 * order.
 */
#include "support/faketplinkrouter.h"

#include "router/drivercrypto.h"
#include "support/lucisessionrequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

constexpr qsizetype signPieceLength = 53;

HttpResponse htmlPage(int status) {
    return HttpResponse::text("<html><body>" + QByteArray::number(status) + "</body></html>",
                              status);
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

const QByteArray FakeTPLinkRouter::startPage =
    "<!DOCTYPE html><html><head><title>TP-Link Wireless Router</title>"
    "<script src=\"/webpages/js/su/su.js\"></script></head>"
    "<body><div id=\"login\"></div></body></html>";

FakeTPLinkRouter::FakeTPLinkRouter(Scheme scheme, QObject* parent)
    : FakeHttpServer(scheme, parent),
      m_passwordKey(generateRSAKey(1024)),
      m_signKey(generateRSAKey(512)) {
    route("GET", "/", [](const HttpRequest&) { return HttpResponse::text(startPage); });
    setFallback([this](const HttpRequest& request) { return handle(request); });
}

QJsonObject FakeTPLinkRouter::clientEntry(const QString& mac, const QString& ip,
                                          const QString& name, const QString& wireType) {
    return {{"macaddr", mac}, {"ipaddr", ip}, {"hostname", name}, {"wire_type", wireType}};
}

// Before a login the AES key, IV and cookie are still empty. Empty strings are taken out because a
// search for one succeeds in any text and would report a leak that is not there.
QStringList FakeTPLinkRouter::secretsSeen() const {
    QStringList secrets = m_secrets;
    secrets << password << m_aesKey << m_aesIV << m_cookie;
    secrets.removeAll(QString());
    return secrets;
}

// The address the browser would have opened: the scheme and the Host it asked for.
QByteArray FakeTPLinkRouter::baseURL(const HttpRequest& request) const {
    return (scheme() == Scheme::https ? "https://" : "http://") + request.header("host");
}

// Depends on m_encrypted, so login() must set the mode before it answers. badReplyData has no
// effect on plain replies.
HttpResponse FakeTPLinkRouter::reply(const QJsonObject& object) const {
    if (!m_encrypted)
        return HttpResponse::json(json(object));
    if (badReplyData)
        return HttpResponse::json(R"({"data":"not*base64"})");
    // Key and IV are the 16 characters of the sign's k and i taken as bytes, not decoded from hex,
    // which gives the 16 bytes AES-128 wants for each.
    const auto cipher =
        aesCBCWithOpenSSL(json(object), m_aesKey.toLatin1(), m_aesIV.toLatin1(), true);
    return HttpResponse::json(json({{"data", QString::fromLatin1(cipher->toBase64())}}));
}

HttpResponse FakeTPLinkRouter::handle(const HttpRequest& request) {
    const std::optional<LuCISessionRequest> inSession = luciSessionRequest(request.path);
    if (!inSession)
        return HttpResponse::notFound();
    if (request.method != "POST")
        return HttpResponse::protocolBreach(request, "not a POST");
    if (request.header("referer") != baseURL(request) + "/webpages/index.html" ||
        request.header("origin") != baseURL(request))
        return HttpResponse::protocolBreach(request, "without the browser's Referer and Origin");

    if (!inSession->page)
        return HttpResponse::notFound();
    const QString& token = inSession->token;
    const QString page = QString::fromUtf8(*inSession->page);
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QString form = query.queryItemValue(QStringLiteral("form"));
    const QString operation = query.queryItemValue(QStringLiteral("operation"));
    // The login form alone may leave the operation out of the query, since its body names it. The
    // keys and auth reads need it in both places.
    if (operation.isEmpty() && form != u"login")
        return HttpResponse::protocolBreach(request, "without an operation in the query");

    // Both key reads come before any session exists, so a token in the path is a breach here.
    if (page == u"login" && (form == u"keys" || form == u"auth")) {
        if (!token.isEmpty() || request.body != "operation=read" ||
            !request.header("content-type").startsWith("application/x-www-form-urlencoded"))
            return HttpResponse::protocolBreach(
                request, "a key read that is not a plain \"operation=read\"");
        if (form == u"keys") {
            if (keysReply)
                return *keysReply;
            return HttpResponse::json(
                json({{"success", true},
                      {"data", QJsonObject{{"password", QJsonArray{m_passwordKey.modulus,
                                                                   m_passwordKey.exponent}},
                                           {"mode", "default"}}}}));
        }
        // The failing cases return at once; signKey and letterInSeq both go on to the reply below
        // and differ only in how the sequence number is written.
        switch (authRead) {
            case AuthRead::notFound:
                return htmlPage(404);
            case AuthRead::reset:
                return HttpResponse::reset();
            case AuthRead::serverError:
                return htmlPage(503);
            case AuthRead::silence:
                return HttpResponse::hang();
            case AuthRead::signKey:
            case AuthRead::letterInSeq:
                break;
        }
        // A JSON number where it is exact, else its text.
        const bool exact = seq > -(qint64(1) << 53) && seq < (qint64(1) << 53);
        // A double holds whole numbers exactly only up to 2^53. Sent as a number, 9007199254740993
        // would arrive as 9007199254740992 and the client's s would be one off, so such values go
        // as text. For letterInSeq a seq of 100 becomes "100a".
        const QJsonValue seqValue = authRead == AuthRead::letterInSeq
                                        ? QJsonValue(QString::number(seq) + u'a')
                                    : exact ? QJsonValue(double(seq))
                                            : QJsonValue(QString::number(seq));
        return HttpResponse::json(
            json({{"success", true},
                  {"data", QJsonObject{{"key", QJsonArray{m_signKey.modulus, m_signKey.exponent}},
                                       {"seq", seqValue}}}}));
    }
    if (page == u"login" && form == u"login") {
        if (!token.isEmpty())
            return HttpResponse::protocolBreach(request, "a login inside a session");
        // The presence of a sign field is what tells an encrypted login from a plain one.
        if (request.formField(QStringLiteral("sign"))) {
            // When opening fails, openEncrypted() has already reported the breach, so only the
            // bare 400 is left to send.
            const std::optional<Opened> opened = openEncrypted(request, true);
            return opened ? login(request, *opened, true) : HttpResponse::text("", 400);
        }
        // A plain login carries no credential hash. Passing true for the match leaves the password
        // alone to decide.
        return login(request, Opened{QString::fromUtf8(request.body), true}, false);
    }

    // A token that is not live is an ordinary event, an ended session, and gets a 403 page. A live
    // token with the wrong cookie is a client error and fails the test. The cookie is that of the
    // latest login, even if older tokens are still live.
    if (!m_liveTokens.contains(token))
        return htmlPage(403);
    if (request.cookie("sysauth") != m_cookie.toUtf8())
        return HttpResponse::protocolBreach(request, "a session request without the login cookie");
    // Comes before the body is opened, so a call answered this way leaves nothing in signTexts()
    // or clearTexts().
    if (callStatus)
        return htmlPage(*callStatus);
    if (m_encrypted) {
        const std::optional<Opened> opened = openEncrypted(request, false);
        if (!opened)
            return HttpResponse::text("", 400);
        // Compared as text, not parsed as JSON, so the space after the colon counts:
        // operation=read in the query needs exactly {"operation": "read"} in the data.
        if (opened->clear !=
            QStringLiteral("{\"operation\": \"") + operation + QStringLiteral("\"}"))
            return HttpResponse::protocolBreach(request,
                                                "an encrypted call whose text is " + opened->clear);
    } else if (request.body != "operation=" + operation.toUtf8()) {
        return HttpResponse::protocolBreach(request,
                                            "a plain call whose body is not its operation");
    }
    // Page and form are joined into one name, so admin/status with form=all becomes
    // "admin/status?all".
    return sessionCall(request, page + u'?' + form, operation);
}

std::optional<FakeTPLinkRouter::Opened> FakeTPLinkRouter::openEncrypted(const HttpRequest& request,
                                                                        bool isLogin) {
    const auto fields = request.formFields();
    // The order counts as well as the names: sign first, then data.
    if (fields.size() != 2 || fields[0].first != u"sign" || fields[1].first != u"data") {
        HttpResponse::protocolBreach(
            request, "an encrypted request without exactly the fields sign and data");
        return std::nullopt;
    }
    const QString& sign = fields[0].second;
    const QString& data = fields[1].second;

    // Hex digits in one RSA block, 128 for the 512-bit sign key. The sign is a row of such blocks
    // with nothing between them.
    const qsizetype width = m_signKey.blockHexWidth();
    QString signText;
    if (sign.isEmpty() || sign.size() % width != 0) {
        HttpResponse::protocolBreach(request, "a sign that is not whole RSA blocks");
        return std::nullopt;
    }
    for (qsizetype at = 0; at < sign.size(); at += width) {
        const std::optional<QByteArray> piece =
            rsaDecrypt(m_signKey, QByteArray::fromHex(sign.mid(at, width).toLatin1()));
        const bool last = at + width == sign.size();
        // Every piece but the last must be full. With an s of three digits a login text has 78
        // characters and splits into 53 and 25, while a call text has 40 and fits in one block.
        if (!piece || piece->size() > signPieceLength ||
            (!last && piece->size() != signPieceLength)) {
            HttpResponse::protocolBreach(request, "a sign not cut into pieces of 53 characters");
            return std::nullopt;
        }
        signText += QString::fromUtf8(*piece);
    }
    // Kept before the text is checked, so a test can still see a sign that is refused below.
    m_signTexts.append(signText);

    // The groups are numbered differently in the two forms: h and s are 3 and 4 in a login, 1 and
    // 2 in a call. The minus sign is allowed because seq may be negative.
    static const QRegularExpression loginSign(
        QStringLiteral("^k=([0-9a-f]{16})&i=([0-9a-f]{16})&h=([0-9a-f]{32})&s=(-?[0-9]+)$"));
    static const QRegularExpression callSign(QStringLiteral("^h=([0-9a-f]{32})&s=(-?[0-9]+)$"));
    const QRegularExpressionMatch match = (isLogin ? loginSign : callSign).match(signText);
    if (!match.hasMatch()) {
        HttpResponse::protocolBreach(request, "the sign text " + signText);
        return std::nullopt;
    }
    const QString s = match.captured(isLogin ? 4 : 2);
    // The length is that of the base64 text, not of the bytes inside it: with seq 100 and 44
    // characters of data, s must be "144". Comparing as strings also rejects leading zeros.
    if (s != QString::number(seq + data.size())) {
        HttpResponse::protocolBreach(
            request, "s " + s + " for data of " + QString::number(data.size()) + " characters");
        return std::nullopt;
    }
    const QString hash = match.captured(isLogin ? 3 : 1);
    const QString expectedHash = digestHex("MD5", (user + password).toUtf8());
    // A login brings the key and IV, and they are stored even if it is refused later, because the
    // refusal is encrypted with them. A wrong hash is not a breach here, since a mistyped password
    // causes one; it travels on in hashMatches. Calls have no such excuse, as their login was
    // accepted with the right hash.
    if (isLogin) {
        m_aesKey = match.captured(1);
        m_aesIV = match.captured(2);
        m_secrets.append(hash);
    } else if (hash != expectedHash) {
        HttpResponse::protocolBreach(request, "a call signed with another hash");
        return std::nullopt;
    }

    // Without the abort option Qt skips characters outside the alphabet, and damaged data could
    // pass as valid.
    const auto cipher = QByteArray::fromBase64Encoding(
        data.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    const auto clear =
        cipher ? aesCBCWithOpenSSL(*cipher, m_aesKey.toLatin1(), m_aesIV.toLatin1(), false)
               : std::nullopt;
    if (!clear) {
        HttpResponse::protocolBreach(request,
                                     "data that does not decrypt with the key and IV of the sign");
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(*clear);
    m_clearTexts.append(text);
    return Opened{text, hash == expectedHash};
}

// The hex must fill the whole block, 256 digits for the 1024-bit key, so a value that lost its
// leading zeros does not match. A failed decryption gives no value, which never equals the
// password.
bool FakeTPLinkRouter::passwordMatches(const QString& hex) const {
    if (hex.size() != m_passwordKey.blockHexWidth())
        return false;
    return rsaDecrypt(m_passwordKey, QByteArray::fromHex(hex.toLatin1())) == password.toUtf8();
}

HttpResponse FakeTPLinkRouter::login(const HttpRequest& request, const Opened& opened,
                                     bool encrypted) {
    const QString& clear = opened.clear;
    static const QRegularExpression plainLogin(
        QStringLiteral("^operation=login&password=([0-9a-f]+)$"));
    static const QRegularExpression encryptedLogin(
        QStringLiteral("^operation=login&password=([0-9a-f]+)&confirm=true$"));
    const QRegularExpressionMatch match = (encrypted ? encryptedLogin : plainLogin).match(clear);
    if (!match.hasMatch())
        return HttpResponse::protocolBreach(request, "the login text " + clear);
    if (!encrypted && !request.header("content-type").startsWith("application/x-www-form"))
        return HttpResponse::protocolBreach(request, "a plain login that is not a form post");
    // Set only once the request has the right form, and before the first reply(), so that even a
    // refused login is answered in its own mode.
    m_encrypted = encrypted;

    if (loginErrorCode)
        return reply({{"success", false}, {"errorcode", *loginErrorCode}, {"data", QJsonObject{}}});
    // A hash that is not of the router's credential fails like a wrong password.
    if (!passwordMatches(match.captured(1)) || !opened.hashMatches)
        return reply({{"success", false},
                      {"errorcode", "login failed"},
                      {"data", QJsonObject{{"failureCount", 1}}}});
    // nextToken is not cleared by use; while it is set, each login hands out the same token.
    const QString token = nextToken.isEmpty() ? randomHexDigits(32) : nextToken;
    m_liveTokens.insert(token);
    m_secrets.append(token);
    m_cookie = randomHexDigits(32);
    return reply({{"success", true}, {"data", QJsonObject{{"stok", token}}}})
        .withCookie("sysauth", m_cookie.toUtf8());
}

HttpResponse FakeTPLinkRouter::sessionCall(const HttpRequest& request, const QString& page,
                                           const QString& operation) {
    // Comes before the operations, so a refused logout leaves its token live.
    if (callRefusal) {
        QJsonObject refusal{{"success", false}};
        if (!callRefusal->isUndefined())
            refusal.insert("errorcode", *callRefusal);
        return reply(refusal);
    }
    if (page == u"admin/status?all" && operation == u"read")
        return reply({{"success", true}, {"data", status}});
    if (page == u"admin/system?logout" && operation == u"write") {
        // The path is sure to parse, as handle() has already done so for this request. Only the
        // token goes: m_encrypted stays, and the answer to the logout is still encrypted.
        m_liveTokens.remove(luciSessionRequest(request.path)->token);
        return reply({{"success", true}});
    }
    return reply({{"success", false}, {"errorcode", "unknown page"}});
}

}  // namespace velmora::test
