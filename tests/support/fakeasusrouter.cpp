/*
 * Plays an ASUS router on top of the fake HTTP server, with one route for each page of the app
 * protocol. Signing in puts a token into the live and the issued sets; hooks and applies are then
 * answered only while the request's cookie names a live token, and logging out removes it. Applied
 * settings land in the same nvram map that hooks read, so a later hook shows what an apply
 * changed. Requests that break the protocol are reported as breaches instead of being answered
 * from the state.
 */
#include "support/fakeasusrouter.h"

#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

const QByteArray appUserAgent = "asusrouter-Android-DUTUtil-1.0.0.245";

}  // namespace

const QByteArray FakeASUSRouter::startPage =
    "<html><head><title>ASUS Login</title></head>"
    "<body><form action=\"/login.cgi\" name=\"Main_Login.asp\"></form></body></html>";

FakeASUSRouter::FakeASUSRouter(Scheme scheme, QObject* parent) : FakeHttpServer(scheme, parent) {
    // The handlers read the public members at each request, so a test can change the status, the
    // clients or the nvram after construction.
    route("GET", "/",
          [this](const HttpRequest&) { return HttpResponse::text(startPage, homeStatus); });
    route("POST", "/login.cgi", [this](const HttpRequest& request) { return login(request); });
    route("POST", "/appGet.cgi", [this](const HttpRequest& request) { return appGet(request); });
    route("POST", "/applyapp.cgi", [this](const HttpRequest& request) { return apply(request); });
    route("GET", "/Logout.asp", [this](const HttpRequest& request) { return logout(request); });
}

QJsonObject FakeASUSRouter::clientEntry(const QString& mac, const QString& ip, const QString& name,
                                        const QString& band) {
    return QJsonObject{{"mac", mac},     {"ip", ip},     {"name", name},
                       {"nickName", ""}, {"isWL", band}, {"isOnline", "1"}};
}

// Looks in the live set, not the issued one, so a token fails here once a logout or endSessions()
// has removed it.
bool FakeASUSRouter::hasLiveToken(const HttpRequest& request) const {
    const auto token = request.cookie("asus_token");
    return token && m_liveTokens.contains(QString::fromLatin1(*token));
}

HttpResponse FakeASUSRouter::login(const HttpRequest& request) {
    if (request.header("user-agent") != appUserAgent)
        return HttpResponse::protocolBreach("sign-in without the app's User-Agent");
    const QByteArray prefix = "login_authorization=";
    if (!request.body.startsWith(prefix))
        return HttpResponse::protocolBreach("sign-in body " + request.body);
    // Strict decoding is needed because the default skips characters outside the alphabet.
    // Credentials whose padding was sent as "%3D" are thus caught as a breach.
    const auto decoded = QByteArray::fromBase64Encoding(request.body.mid(prefix.size()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return HttpResponse::protocolBreach("credentials that are no Base64");
    // Checked before the credentials, so a locked router refuses the right password too.
    if (lockedFor)
        return HttpResponse::jsonObject(
            {{"error_status", "7"}, {"remaining_lock_time", *lockedFor}});
    const QString credentials = QString::fromUtf8(*decoded);
    // Splits at the first colon, so a password may contain more of them: "admin:a:b" is user
    // "admin" with password "a:b".
    const qsizetype colon = credentials.indexOf(u':');
    if (colon < 0 || credentials.left(colon) != user || credentials.mid(colon + 1) != password)
        return HttpResponse::jsonObject({{"error_status", "3"}});
    // The counter keeps the tokens of one router distinct: the first ends in 1, the second in 2.
    const QString token =
        QUuid::createUuid().toString(QUuid::Id128) + QString::number(m_nextToken++);
    m_liveTokens.insert(token);
    m_issuedTokens.insert(token);
    return HttpResponse::jsonObject({{"asus_token", token}});
}

HttpResponse FakeASUSRouter::appGet(const HttpRequest& request) {
    if (request.header("user-agent") != appUserAgent)
        return HttpResponse::protocolBreach("hook without the app's User-Agent");
    const QByteArray prefix = "hook=";
    // A percent sign means the hook was URL-encoded, while the app sends it as plain text.
    if (!request.body.startsWith(prefix) || request.body.contains('%'))
        return HttpResponse::protocolBreach("hook body " + request.body);
    if (!hasLiveToken(request))
        return HttpResponse::jsonObject({{"error_status", "2"}});

    // "nvram_get(MULTIFILTER_ALL)" yields the name "nvram_get" and the argument "MULTIFILTER_ALL";
    // "get_clientlist()" yields an empty argument. A trailing ";" leaves an empty part, which does
    // not match and is a breach.
    static const QRegularExpression query(QStringLiteral("^(\\w+)\\(([^()]*)\\)$"));
    QJsonObject answer;
    for (const QString& part : QString::fromUtf8(request.body.mid(prefix.size())).split(u';')) {
        const auto match = query.match(part);
        if (!match.hasMatch())
            return HttpResponse::protocolBreach("hook " + part.toUtf8());
        const QString name = match.captured(1), argument = match.captured(2);
        // Well-formed queries that nothing here answers are left out of the reply without a
        // complaint. An nvram value is stored under its key, not under "nvram_get", so several of
        // them fit in one reply.
        if (name == u"get_clientlist")
            answer.insert(name, clients);
        else if (name == u"netdev" && argument == u"appobj")
            answer.insert(name, netdev);
        else if (name == u"nvram_get" && nvram.contains(argument))
            answer.insert(argument, nvram.value(argument));
    }
    return HttpResponse::jsonObject(answer);
}

HttpResponse FakeASUSRouter::apply(const HttpRequest& request) {
    if (request.header("user-agent") != appUserAgent)
        return HttpResponse::protocolBreach("apply without the app's User-Agent");
    // Compares only the start, so a charset parameter may follow the type.
    if (!request.header("content-type").startsWith("application/x-www-form-urlencoded"))
        return HttpResponse::protocolBreach("apply that is no form");
    // A dead session gets a script leading to the login page here, not the JSON error that
    // appGet() sends.
    if (!hasLiveToken(request))
        return HttpResponse::text("<script>top.location.href='/Main_Login.asp';</script>");
    if (request.formField("action_mode") != u"apply")
        return HttpResponse::protocolBreach("apply without action_mode=apply");
    // Merges field by field: settings the form does not name keep their values, and fields without
    // the prefix are dropped.
    if (!ignoresApply)
        for (const auto& [name, value] : request.formFields())
            if (name.startsWith(u"MULTIFILTER_"))
                nvram.insert(name, value);
    // The reply is the same when the apply was ignored, so a client can notice that only by
    // reading the settings back.
    return HttpResponse::jsonObject(
        {{"modify", "1"}, {"run_service", request.formField("rc_service").value_or("")}},
        applyStatus);
}

HttpResponse FakeASUSRouter::logout(const HttpRequest& request) {
    if (request.header("user-agent") != appUserAgent)
        return HttpResponse::protocolBreach("logout without the app's User-Agent");
    // Only the live set shrinks; the issued set keeps the token, so tests can still search for it
    // afterwards. A request without a cookie gets the same page.
    if (const auto token = request.cookie("asus_token"))
        m_liveTokens.remove(QString::fromLatin1(*token));
    return HttpResponse::text("<html>Logged out</html>");
}

}  // namespace velmora::test
