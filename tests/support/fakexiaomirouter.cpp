/*
 * Plays a Xiaomi router's web administration and checks the client's login proof by computing the
 * same one. The login page tells the client which key and digest to use, login() turns a right
 * proof into the current token, and session() serves the paths that carry a token. Only one token
 * is current at a time, so a new login ends the session before it. Changes to a device's
 * permission are written into the same list that the device list is answered from, so a client can
 * read back what it set.
 */
#include "support/fakexiaomirouter.h"

#include "router/drivercrypto.h"
#include "support/lucisessionrequest.h"
#include "support/testcrypto.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmora::test {

const QByteArray FakeXiaomiRouter::startPage =
    "<!DOCTYPE html><html><head><title>小米路由器</title>"
    "<script>location.href = '/cgi-bin/luci/web';</script></head>"
    "<body class=\"miwifi\"></body></html>";

FakeXiaomiRouter::FakeXiaomiRouter(Scheme scheme, Clock& clock, QObject* parent)
    : FakeHttpServer(scheme, parent), m_clock(clock) {
    route("GET", "/", [](const HttpRequest&) { return HttpResponse::text(startPage); });
    route("GET", "/cgi-bin/luci/web", [this](const HttpRequest&) {
        if (loginPageReply)
            return *loginPageReply;
        // Built afresh for each request from pageKey and sha256, the fields login() reads too, so
        // page and check agree as long as the test leaves them alone in between.
        QByteArray page = "<html><script>var deviceId = ''; var GLOBALS = {";
        if (pageKey)
            page += "key: '" + pageKey->toUtf8() + "', ";
        page += sha256 ? "newEncryptMode: 1, " : "encryptMode: 2, ";
        page += "};</script></html>";
        return HttpResponse::text(page);
    });
    route("POST", "/cgi-bin/luci/api/xqsystem/login",
          [this](const HttpRequest& request) { return login(request); });
    setFallback([this](const HttpRequest& request) { return session(request); });
}

QJsonObject FakeXiaomiRouter::deviceEntry(const QString& mac, const QString& ip,
                                          const QString& name, const QJsonValue& type, bool online,
                                          bool wan) {
    // The online state is the text "1" or "0", while the permissions are numbers; a reader has to
    // cope with both.
    return {{"mac", mac},
            {"oname", name},
            {"name", name},
            {"type", type},
            {"ip", QJsonArray{QJsonObject{{"ip", ip}, {"online", online ? "1" : "0"}}}},
            {"authority", QJsonObject{{"wan", wan ? 1 : 0}, {"lan", 1}, {"admin", 1}}}};
}

QStringList FakeXiaomiRouter::secretsSeen() const {
    QStringList secrets = m_secrets;
    secrets << password;
    return secrets;
}

HttpResponse FakeXiaomiRouter::login(const HttpRequest& request) {
    const auto fields = request.formFields();
    QStringList names;
    for (const auto& field : fields)
        names << field.first;
    // Compares the whole list, so an extra, missing or reordered field is a breach, and the fixed
    // indexes below are sure to exist.
    if (names != QStringList{"username", "password", "logtype", "nonce"})
        return HttpResponse::protocolBreach(request, "the login fields " + names.join(u','));
    const QString& nonce = fields[3].second;
    if (fields[2].second != u"2")
        return HttpResponse::protocolBreach(request, "logtype " + fields[2].second);
    // The form is 0_<lower-case MAC>_<seconds>_<four digits>, such as
    // 0_aa:bb:cc:dd:ee:ff_1700000000_1234. Group 2 is the time and group 3 the last number, which
    // must not start with a zero: 0999 is refused.
    static const QRegularExpression nonceForm(
        QStringLiteral("^0_([0-9a-f]{2}:){5}[0-9a-f]{2}_([0-9]+)_([0-9]{4})$"));
    const QRegularExpressionMatch match = nonceForm.match(nonce);
    if (!match.hasMatch() || match.captured(3).toInt() < 1000)
        return HttpResponse::protocolBreach(request, "the nonce " + nonce);
    // Noted before the checks that follow, so the proofs of refused logins count as secrets too.
    m_secrets << nonce << fields[1].second;

    const qint64 skew = std::abs(match.captured(2).toLongLong() - m_clock.now().toSecsSinceEpoch());
    // A difference of exactly 60 seconds, either way, still passes; 61 does not.
    if (m_nonces.contains(nonce) || skew > 60)
        return HttpResponse::jsonObject({{"code", 1582}, {"msg", "Invalid nonce"}});
    // The nonce is used up before the proof is checked, so a retry after a wrong password needs a
    // new one. Nonces refused as stale are not kept.
    m_nonces.append(nonce);

    const char* digest = sha256 ? "SHA256" : "SHA1";
    const QString key = pageKey.value_or(builtInKey);
    // The inner digest enters the outer one as hex text, not as raw bytes, and the key is used as
    // the characters it is written in.
    const QString proof =
        digestHex(digest, (nonce + digestHex(digest, (password + key).toUtf8())).toUtf8());
    if (fields[0].second != user || fields[1].second != proof)
        return HttpResponse::jsonObject({{"code", 401}, {"msg", "Invalid user name or password"}});
    m_token = randomHexDigits(16);
    m_secrets << m_token;
    return HttpResponse::jsonObject(
        {{"code", 0}, {"token", m_token}, {"url", "/cgi-bin/luci/;stok=" + m_token + "/web/home"}});
}

HttpResponse FakeXiaomiRouter::session(const HttpRequest& request) {
    const std::optional<LuCISessionRequest> inSession = luciSessionRequest(request.path);
    if (!inSession)
        return HttpResponse::notFound();
    if (request.method != "GET")
        return HttpResponse::protocolBreach(request, "not a GET");
    const QString& token = inSession->token;
    const QByteArray page = inSession->page.value_or(QByteArray());
    // The session ends before the token is compared, so this very request gets the 401. With a
    // count of 1 the first change fails and, after a new login, the next one goes through.
    // Requests for other pages leave the count alone.
    if (page.startsWith("api/xqsystem/set_mac_filter") && sessionEndsBeforeChanges > 0) {
        --sessionEndsBeforeChanges;
        endSession();
    }
    // An empty m_token means nobody is logged in; without the first test a path with an empty
    // token would match it.
    const bool current = !m_token.isEmpty() && token == m_token;

    // Any token gets the goodbye page, but an outdated one must not end the session that replaced
    // it.
    if (page == "web/logout") {
        if (current)
            m_token.clear();
        return HttpResponse::text("<html>bye</html>");
    }
    if (!page.startsWith("api/"))
        return HttpResponse::notFound();
    if (!current)
        return HttpResponse::jsonObject({{"code", 401}, {"msg", "Invalid token"}});

    const QByteArray name = page.mid(4);
    if (name == "misystem/devicelist") {
        if (listMissing)
            return HttpResponse::jsonObject({{"code", 1523}, {"msg", "Device list is not ready"}});
        QJsonArray list;
        for (const QJsonObject& device : devices)
            list.append(device);
        for (const QJsonValue& extra : listExtras)
            list.append(extra);
        return HttpResponse::jsonObject(
            {{"code", 0}, {"list", list}, {"mac", "28:6C:07:00:00:01"}});
    }
    if (name == "misystem/status") {
        if (statusFails)
            return HttpResponse::reset();
        return HttpResponse::jsonObject(
            {{"code", 0}, {"dev", traffic}, {"wan", wan}, {"count", traffic.size()}});
    }
    if (name == "xqsystem/set_mac_filter")
        return changeFilter(request);
    return HttpResponse::jsonObject({{"code", 1}, {"msg", "Unknown interface"}});
}

HttpResponse FakeXiaomiRouter::changeFilter(const HttpRequest& request) {
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QString mac = query.queryItemValue(QStringLiteral("mac"));
    const QString wan = query.queryItemValue(QStringLiteral("wan"));
    // Only upper-case MACs are accepted from the client, though the search below ignores case
    // because the test's entries may be written either way.
    static const QRegularExpression upperMAC(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$"));
    if (!upperMAC.match(mac).hasMatch() || (wan != u"0" && wan != u"1") ||
        query.queryItems().size() != 2)
        return HttpResponse::protocolBreach(request, "a change of " + mac + " to wan " + wan);
    // Refusal and silent ignoring both come after the form check, so a malformed change fails the
    // test in either mode. When both are set, the refusal wins.
    if (changeRefusal)
        return HttpResponse::jsonObject(*changeRefusal);
    if (changesIgnored)
        return HttpResponse::jsonObject({{"code", 0}});
    bool known = false;
    for (QJsonObject& device : devices) {
        if (device.value("mac").toString().compare(mac, Qt::CaseInsensitive) != 0)
            continue;
        // value() returns a copy, so the changed object has to be put back into the device. Its
        // other permissions, such as lan and admin, are kept.
        QJsonObject authority = device.value("authority").toObject();
        authority.insert("wan", wan.toInt());
        device.insert("authority", authority);
        known = true;
    }
    // The router keeps the permission of a device it has not seen yet.
    if (!known)
        devices.append(QJsonObject{{"mac", mac},
                                   {"ip", QJsonArray{QJsonObject{{"ip", ""}, {"online", 0}}}},
                                   {"authority", QJsonObject{{"wan", wan.toInt()}}}});
    return HttpResponse::jsonObject({{"code", 0}});
}

}  // namespace velmora::test
