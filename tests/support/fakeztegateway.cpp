/*
 * Plays the router's side of the web protocol so that a client can be tested against it over real
 * requests. One handler takes the traffic for "/", counts the request, applies the scripted hangs
 * and resets, then picks an answer by method and by the _type and _tag items of the query. A rule
 * change follows a fixed path: start page cookie, session token, login token, sign-in post, the
 * filterCriteria page for a page token, then the change post. Only the latest token of each kind
 * is kept, so handing out a new one makes the one before it stale.
 */
#include "support/fakeztegateway.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace velmora::test {

namespace {

const QString settingsFeedName = QStringLiteral("firewall_filterglobal_m.lua");
const QString rulesFeedName = QStringLiteral("firewall_macfilter_m.lua");
const QString settingsPrefix = QStringLiteral("OBJ_FWBASE_ID.");
// Change posts carry this prefix on their field names, while the rule feed is written with bare
// names. The settings prefix, by contrast, is used in both directions.
const QString rulePrefix = QStringLiteral("OBJ_MACFILTER_ID.");

// The ampersand must go first: replaced last, it would turn the "&lt;" made from "<" into
// "&amp;lt;". Quotes stay as they are because the values end up as element text, not in
// attributes.
QString xmlEscaped(QString text) {
    return text.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

// The three arguments go in unescaped, so a caller must escape values before building the inner
// part. IF_ERRORTYPE reads SUCC even in a refusal; the outcome is told by IF_ERRORSTR, and
// IF_ERRORPARAM may name the field at fault.
QByteArray resultDocument(const QString& error, const QString& parameter, const QString& inner) {
    return (QStringLiteral("<ajax_response_xml_root><IF_ERRORSTR>") + error +
            QStringLiteral("</IF_ERRORSTR><IF_ERRORPARAM>") + parameter +
            QStringLiteral("</IF_ERRORPARAM><IF_ERRORTYPE>SUCC</IF_ERRORTYPE>") + inner +
            QStringLiteral("</ajax_response_xml_root>"))
        .toUtf8();
}

HttpResponse xmlReply(const QString& error, const QString& parameter = QStringLiteral("SUCC"),
                      const QString& inner = {}) {
    return HttpResponse::xml(resultDocument(error, parameter, inner));
}

HttpResponse sessionTimeout() {
    return xmlReply(QStringLiteral("SessionTimeout"));
}

// The digest is lower-case hex, and the callers compare it as plain text, so a client that sends
// upper-case hex fails the check.
QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Keeps order and repeats, so comparing the result with an expected list catches missing, extra,
// doubled and misplaced fields in one step.
QStringList names(const QList<QPair<QString, QString>>& fields) {
    QStringList list;
    for (const auto& field : fields)
        list.append(field.first);
    return list;
}

// The first field of that name wins. An absent field and an empty one both give an empty string,
// so callers that must tell them apart compare the list of names as well.
QString valueOf(const QList<QPair<QString, QString>>& fields, const QString& name) {
    for (const auto& [fieldName, value] : fields)
        if (fieldName == name)
            return value;
    return {};
}

QStringList prefixed(const QString& prefix, const QStringList& parameters) {
    QStringList list;
    for (const QString& parameter : parameters)
        list.append(prefix + parameter);
    return list;
}

// How a client names a stored MAC: lower case with colons.
QString canonicalMAC(QString mac) {
    return mac.toLower().replace(u'-', u':');
}

// What a gateway answers a feed it will not give.
HttpResponse loginPage() {
    return HttpResponse::text(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Login</title></head>"
        "<body><form><input type=\"password\" name=\"Password\"></form></body></html>");
}

QString defaultStartPage() {
    return QStringLiteral(
        "<!DOCTYPE html><html><head><title>ZXHN F680</title>\n"
        "<script>var loginUrl = \"/?_type=loginData&_tag=login_entry\";</script></head>\n"
        "<body><div id=\"login\"></div></body></html>");
}

// The records are uneven, as a parser must expect: SSID5 comes before SSID1, the disabled SSID2
// has no radio or byte counters, and one device's MAC is in upper case with colons while the
// other's is in lower case with dashes.
QMap<QString, QString> readingFeeds() {
    using P = FakeZTEGateway::Parameters;
    return {
        {QStringLiteral("wlan_status_lua.lua"),
         FakeZTEGateway::feed({
             P{{"_InstID", "DEV.WIFI.RD1"}, {"Band", "2.4GHz"}},
             P{{"_InstID", "DEV.WIFI.RD2"}, {"Band", "5GHz"}},
             P{{"_InstID", "DEV.WIFI.AP5"},
               {"Enable", "1"},
               {"Alias", "SSID5"},
               {"ESSID", "Home"},
               {"WLANViewName", "DEV.WIFI.RD2"},
               {"TotalBytesSent", "5000000"},
               {"TotalBytesReceived", "600000"}},
             P{{"_InstID", "DEV.WIFI.AP1"},
               {"Enable", "1"},
               {"Alias", "SSID1"},
               {"ESSID", "Home"},
               {"WLANViewName", "DEV.WIFI.RD1"},
               {"TotalBytesSent", "1000"},
               {"TotalBytesReceived", "200"}},
             P{{"_InstID", "DEV.WIFI.AP2"},
               {"Enable", "0"},
               {"Alias", "SSID2"},
               {"ESSID", "Guest"}},
         })},
        {QStringLiteral("eth_lanstatus_lua.lua"), FakeZTEGateway::feed({
                                                      P{{"AliasName", "LAN1"},
                                                        {"Status", "Up"},
                                                        {"BytesSent", "300"},
                                                        {"BytesReceived", "400"}},
                                                      P{{"AliasName", "LAN2"},
                                                        {"Status", "Down"},
                                                        {"BytesSent", "0"},
                                                        {"BytesReceived", "0"}},
                                                  })},
        {QStringLiteral("accessdev_ssiddev_lua.lua"), FakeZTEGateway::feed({
                                                          P{{"MACAddress", "AA:00:00:00:00:20"},
                                                            {"IPAddress", "192.168.1.20"},
                                                            {"HostName", "phone"},
                                                            {"AliasName", "SSID1"}},
                                                      })},
        {QStringLiteral("accessdev_landevs_lua.lua"), FakeZTEGateway::feed({
                                                          P{{"MACAddress", "aa-00-00-00-00-30"},
                                                            {"IPAddress", "192.168.1.30"},
                                                            {"HostName", "laptop"},
                                                            {"AliasName", "LAN1"}},
                                                      })},
    };
}

}  // namespace

// The raw pointer is taken from the owning one, which works because m_ownServer is declared before
// m_server and so is initialized first.
FakeZTEGateway::FakeZTEGateway(FakeHttpServer::Scheme scheme)
    : startPage(defaultStartPage()),
      feeds(readingFeeds()),
      m_ownServer(std::make_unique<FakeHttpServer>(scheme)),
      m_server(m_ownServer.get()) {
    serve();
}

// Here m_ownServer stays null and the caller keeps ownership; the rest of the class uses m_server
// alone and does not care which constructor ran.
FakeZTEGateway::FakeZTEGateway(FakeHttpServer& server)
    : startPage(defaultStartPage()), feeds(readingFeeds()), m_server(&server) {
    serve();
}

void FakeZTEGateway::serve() {
    // The handler captures this, so the object must stay at its address and alive for as long as
    // requests reach it. The unique_ptr member rules out copying, and the declared destructor
    // keeps the class from getting an implicit move.
    m_server->route("*", "/", [this](const HttpRequest& request) { return handle(request); });
}

FakeZTEGateway::~FakeZTEGateway() = default;

// Parameters are written in the order given, so {"Band", "5GHz"} becomes a ParaName element
// followed by a ParaValue element. Only values are escaped, not names. An empty list still gives a
// valid document with an empty OBJ_ID element.
QString FakeZTEGateway::feed(const QList<Parameters>& instances) {
    QString inner = QStringLiteral("<OBJ_ID>");
    for (const Parameters& instance : instances) {
        inner += QStringLiteral("<Instance>");
        for (const auto& [name, value] : instance)
            inner += QStringLiteral("<ParaName>") + name +
                     QStringLiteral("</ParaName><ParaValue>") + xmlEscaped(value) +
                     QStringLiteral("</ParaValue>");
        inner += QStringLiteral("</Instance>");
    }
    inner += QStringLiteral("</OBJ_ID>");
    return QString::fromUtf8(resultDocument(QStringLiteral("SUCC"), QStringLiteral("SUCC"), inner));
}

void FakeZTEGateway::addRule(QString name, QString type, QString src, QString dst) {
    int next = 1;
    // The prefix "IGD.FWMAC" is nine characters long, so mid(9) leaves the number. With IGD.FWMAC1
    // and IGD.FWMAC4 listed, the next id is 5: gaps are not filled. An id without a number after
    // the prefix counts as 0.
    for (const Rule& rule : rules)
        next = std::max(next, rule.instID.mid(9).toInt() + 1);
    rules.append({QStringLiteral("IGD.FWMAC%1").arg(next), std::move(name), std::move(type),
                  QStringLiteral("ALL"), std::move(src), std::move(dst)});
}

void FakeZTEGateway::endSessionBeforeRequest(int n) {
    // The value has to be at least 1. The countdown looks for exactly zero after subtracting, so
    // starting at 0 steps past it and the session goes on.
    m_requestsBeforeSessionEnds = n;
}

QList<HttpRequest> FakeZTEGateway::changePosts() const {
    QList<HttpRequest> posts;
    // The query must begin with _type=menuData; a post with its items in another order is not
    // listed here, even though the handler would accept it.
    for (const HttpRequest& request : m_server->requests())
        if (request.method == "POST" && request.query.startsWith("_type=menuData"))
            posts.append(request);
    return posts;
}

void FakeZTEGateway::countRequest() {
    // With n = 2 the first request lowers the count to 1 and the second reaches 0 and clears the
    // cookie. Since this runs before the request is answered, that second request already finds no
    // session. The reset stops the countdown until a test sets it again.
    if (m_requestsBeforeSessionEnds && --*m_requestsBeforeSessionEnds == 0) {
        m_sessionCookie.clear();
        m_requestsBeforeSessionEnds.reset();
    }
}

QString FakeZTEGateway::issueToken(const QString& prefix) {
    // The running count and a 64-bit random number in base 36 follow the prefix, which makes a
    // repeat very unlikely. The token checks depend on that to tell a stale token from the current
    // one.
    const QString token = prefix + QString::number(++m_tokenCount) +
                          QString::number(QRandomGenerator::global()->generate64(), 36);
    m_issuedTokens.append(token);
    return token;
}

bool FakeZTEGateway::hasSession(const HttpRequest& request) const {
    // An empty stored cookie means that nobody is signed in. Without the first test, a request
    // with an empty SID value could pass for a session after sign-out.
    return !m_sessionCookie.isEmpty() && request.cookie("SID") == m_sessionCookie.toUtf8();
}

HttpResponse FakeZTEGateway::handle(const HttpRequest& request) {
    // Counting comes before the scripted faults, so a request that is left hanging or reset still
    // uses up one step of endSessionBeforeRequest().
    countRequest();
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QString type = query.queryItemValue(QStringLiteral("_type"));
    const QString tag = query.queryItemValue(QStringLiteral("_tag"));
    // The tag alone decides, whatever the method or _type, so listing "login_entry" stops both the
    // token read and the sign-in post. A tag in both lists hangs.
    if (hangingTags.contains(tag))
        return HttpResponse::hang();
    if (resetTags.contains(tag))
        return HttpResponse::reset();
    return request.method == "POST" ? handlePost(request, type, tag) : handleGet(request, query);
}

HttpResponse FakeZTEGateway::handleGet(const HttpRequest& request, const QUrlQuery& query) {
    const QString type = query.queryItemValue(QStringLiteral("_type"));
    const QString tag = query.queryItemValue(QStringLiteral("_tag"));
    if (type.isEmpty()) {
        // A visitor without a session gets a cookie to sign in with; a session keeps its own.
        HttpResponse page = HttpResponse::text(startPage.toUtf8());
        // This cookie is not stored as the session cookie, so it does not open menu pages or
        // feeds. Sign-in only checks that some SID cookie came along, not that it is this one.
        if (!hasSession(request))
            page.withCookie("SID", issueToken(QStringLiteral("pre")).toUtf8());
        return page;
    }
    if (type == QLatin1String("loginData") && tag == QLatin1String("login_entry")) {
        // Each read replaces the session token, even while a session is running, so a sign-out
        // after such a read must send the newer token.
        m_sessionToken = issueToken(QStringLiteral("sess"));
        QJsonObject entry{{"sess_token", m_sessionToken}};
        entry.insert(QStringLiteral("lockingTime"), lockingTime.value_or(0));
        return HttpResponse::jsonObject(entry);
    }
    if (type == QLatin1String("loginData") && tag == QLatin1String("login_token")) {
        // The sign-in post must hash the password with this token. The reply has spaces around it
        // inside the element, which a client has to trim or its hash will not match.
        m_loginToken = issueToken(QStringLiteral("login"));
        return HttpResponse::xml(
            QStringLiteral("<ajax_response_xml_root> %1 </ajax_response_xml_root>\n")
                .arg(m_loginToken)
                .toUtf8());
    }
    // The sign-in reads are answered above this point because no session exists yet. From here on
    // an unknown request without a session gets the timeout answer and is not noted as a breach.
    if (!hasSession(request))
        return sessionTimeout();
    // Fragment requests share _type=menuView with whole pages, so the _area test has to come first
    // or they would be answered as pages.
    if (type == QLatin1String("menuView") && query.hasQueryItem(QStringLiteral("_area")))
        return HttpResponse::text(
            fragments.value({tag, query.queryItemValue(QStringLiteral("_area"))}).toUtf8());
    if (type == QLatin1String("menuView"))
        return menuPage(tag);
    if (type == QLatin1String("menuData"))
        return dataFeed(tag);
    breach(QStringLiteral("unknown GET ") + QString::fromUtf8(request.target));
    return HttpResponse::notFound();
}

// No session test is made here because the three handlers differ: sign-in works without one,
// sign-out answers its absence in JSON and a change answers in XML.
HttpResponse FakeZTEGateway::handlePost(const HttpRequest& request, const QString& type,
                                        const QString& tag) {
    if (type == QLatin1String("loginData") && tag == QLatin1String("login_entry"))
        return login(request);
    if (type == QLatin1String("loginData") && tag == QLatin1String("logout_entry"))
        return logout(request);
    if (type == QLatin1String("menuData"))
        return change(tag, request);
    breach(QStringLiteral("unknown POST ") + QString::fromUtf8(request.target));
    return HttpResponse::notFound();
}

HttpResponse FakeZTEGateway::menuPage(const QString& tag) {
    if (tag != QLatin1String("filterCriteria"))
        return HttpResponse::text(menuPages.value(tag).toUtf8());
    // Loading the page again makes the token of an earlier load stale, and a change post that
    // still carries it is answered "TokenError".
    m_pageToken = issueToken(QStringLiteral("page"));
    QString escaped;
    // Writes each byte as a two-digit hex escape, so "page" becomes \x70\x61\x67\x65, and a client
    // must decode it before sending the token back. The cast to uchar keeps a byte above 0x7f from
    // becoming a negative number.
    for (const char byte : m_pageToken.toUtf8())
        escaped += QStringLiteral("\\x%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0'));
    return HttpResponse::text(
        QStringLiteral("<script type=\"text/javascript\">\nvar _sessionTmpToken = \"%1\";\n"
                       "loadData(\"/?_type=menuData&_tag=firewall_macfilter_m.lua\");\n</script>\n")
            .arg(escaped)
            .toUtf8());
}

HttpResponse FakeZTEGateway::dataFeed(const QString& tag) {
    if (tag == settingsFeedName) {
        // With the count at 2, two reads get the login page and the third gets the settings again.
        if (unreadableSettingsReads > 0) {
            --unreadableSettingsReads;
            return loginPage();
        }
        return HttpResponse::xml(settingsFeed().toUtf8());
    }
    if (tag == rulesFeedName) {
        // A scripted reply takes precedence over htmlRuleFeed when a test sets both.
        if (ruleFeedReply)
            return *ruleFeedReply;
        return htmlRuleFeed ? loginPage() : HttpResponse::xml(rulesFeed().toUtf8());
    }
    // Looks up the entry rather than its value because the cases differ: a feed listed with an
    // empty string answers an empty body, an unlisted one an empty result document.
    if (const auto it = feeds.constFind(tag); it != feeds.constEnd())
        return HttpResponse::xml(it->toUtf8());
    return xmlReply(QStringLiteral("SUCC"));
}

QString FakeZTEGateway::settingsFeed() const {
    return feed({Parameters{
        {settingsPrefix + QStringLiteral("_OBJ_InstID"), settingsInstID},
        {settingsPrefix + QStringLiteral("MacFilterEnable"),
         macFilterEnabled ? QStringLiteral("1") : QStringLiteral("0")},
        {settingsPrefix + QStringLiteral("MacFilterTarget"), macFilterTarget},
        {settingsPrefix + QStringLiteral("UrlFilterEnable"), urlFilterEnabled},
        {settingsPrefix + QStringLiteral("UrlFilterTarget"), urlFilterTarget},
    }});
}

QString FakeZTEGateway::rulesFeed() const {
    QList<Parameters> instances;
    // The MACs go out exactly as stored, so a client may read upper case or dashes here, yet must
    // send the lower-case colon form when it deletes the rule.
    for (const Rule& rule : rules)
        instances.append({{QStringLiteral("_OBJ_InstID"), rule.instID},
                          {QStringLiteral("Name"), rule.name},
                          {QStringLiteral("Type"), rule.type},
                          {QStringLiteral("Protocol"), rule.proto},
                          {QStringLiteral("SrcMacAddr"), rule.src},
                          {QStringLiteral("DstMacAddr"), rule.dst}});
    return feed(instances);
}

// The protocol checks note a breach and carry on, so a sign-in with a stale session token or
// without a cookie can still succeed. Only a scripted lock or a wrong name or password turns it
// down, and a test sees the rest in protocolErrors().
HttpResponse FakeZTEGateway::login(const HttpRequest& request) {
    const auto fields = request.formFields();
    const QStringList expected = {QStringLiteral("Password"), QStringLiteral("Username"),
                                  QStringLiteral("_sessionTOKEN"), QStringLiteral("action")};
    if (names(fields) != expected)
        breach(QStringLiteral("login fields: ") + names(fields).join(u','));
    if (valueOf(fields, QStringLiteral("_sessionTOKEN")) != m_sessionToken)
        breach(QStringLiteral("login with a stale session token"));
    if (valueOf(fields, QStringLiteral("action")) != QLatin1String("login"))
        breach(QStringLiteral("login without action=login"));
    if (!request.cookie("SID"))
        breach(QStringLiteral("login without the start page's cookie"));

    QJsonObject reply;
    // The lock is tested before the password, so the right password is refused too. What counts is
    // that a value is set: a lockingTime of 0 also refuses the sign-in.
    if (lockingTime) {
        reply.insert(QStringLiteral("lockingTime"), *lockingTime);
        reply.insert(QStringLiteral("loginErrMsg"), QStringLiteral("Too many attempts."));
        return HttpResponse::jsonObject(reply);
    }
    // Password and token are joined without a separator before hashing. If no login token has been
    // read yet, the password is hashed alone.
    const QString hash = sha256((password + m_loginToken).toUtf8());
    if (valueOf(fields, QStringLiteral("Username")) != user ||
        valueOf(fields, QStringLiteral("Password")) != hash) {
        reply.insert(QStringLiteral("loginErrMsg"),
                     QStringLiteral("The user name or password is wrong."));
        reply.insert(QStringLiteral("lockingTime"), 0);
        return HttpResponse::jsonObject(reply);
    }
    ++m_signIns;
    // One session cookie is kept, so a second sign-in ends the session before it. The session
    // token changes as well, and sign-out is checked against the new one sent in this reply.
    m_sessionCookie = issueToken(QStringLiteral("sid"));
    m_sessionToken = issueToken(QStringLiteral("sess"));
    reply.insert(QStringLiteral("sess_token"), m_sessionToken);
    reply.insert(QStringLiteral("login_need_refresh"), true);
    return HttpResponse::jsonObject(reply).withCookie("SID", m_sessionCookie.toUtf8());
}

HttpResponse FakeZTEGateway::logout(const HttpRequest& request) {
    const auto fields = request.formFields();
    if (names(fields) !=
            QStringList{QStringLiteral("IF_LogOff"), QStringLiteral("_sessionTOKEN")} ||
        valueOf(fields, QStringLiteral("IF_LogOff")) != QLatin1String("1"))
        breach(QStringLiteral("logout fields: ") + names(fields).join(u','));
    // Without a session the answer is JSON, unlike the XML timeout of the feeds. The sign-out is
    // not counted and the token is not looked at.
    if (!hasSession(request))
        return HttpResponse::jsonObject({{"result", "SessionTimeout"}});
    if (valueOf(fields, QStringLiteral("_sessionTOKEN")) != m_sessionToken)
        breach(QStringLiteral("logout with a stale session token"));
    ++m_signOuts;
    // Emptying the cookie is what ends the session. A stale token was noted above but does not
    // keep the sign-out from going through.
    m_sessionCookie.clear();
    return HttpResponse::jsonObject({{"result", "SUCC"}});
}

// The checks run from the outside in: headers, session, frame of the form, page token, then the
// feed's own fields. A missing X-Requested-With is only noted; each later failure ends the request
// with its own error.
HttpResponse FakeZTEGateway::change(const QString& feed, const HttpRequest& request) {
    if (request.header("x-requested-with") != "XMLHttpRequest")
        breach(QStringLiteral("change without X-Requested-With"));
    // The digest covers the raw body as received, before the form is parsed, so a client must hash
    // the exact bytes it sends.
    if (request.header("check") != sha256(request.body).toUtf8()) {
        breach(QStringLiteral("change whose Check header does not match its body"));
        return xmlReply(QStringLiteral("CheckFailed"));
    }
    if (!hasSession(request))
        return sessionTimeout();
    const auto fields = request.formFields();
    // The size test comes first because first() and last() must not be called on an empty list. It
    // also keeps the length passed to mid() below from going negative, which would mean the whole
    // rest of the list.
    if (fields.size() < 2 || fields.first().first != QLatin1String("IF_ACTION") ||
        fields.last().first != QLatin1String("_sessionTOKEN")) {
        breach(QStringLiteral("change fields: ") + names(fields).join(u','));
        return xmlReply(QStringLiteral("ParameterError"));
    }
    // The token is compared but not used up, so several changes may follow one page load until
    // filterCriteria is read again.
    if (fields.last().second != m_pageToken) {
        breach(QStringLiteral("change with a stale page token"));
        return xmlReply(QStringLiteral("TokenError"));
    }
    // Strips IF_ACTION and the token: a post of seven fields leaves the five in between.
    const QList<QPair<QString, QString>> inner = fields.mid(1, fields.size() - 2);
    if (feed == settingsFeedName && fields.first().second == QLatin1String("Apply"))
        return applySettings(inner);
    if (feed == rulesFeedName)
        return changeRule(fields.first().second, inner);
    breach(QStringLiteral("change of feed ") + feed);
    return xmlReply(QStringLiteral("ParameterError"));
}

HttpResponse FakeZTEGateway::applySettings(const QList<QPair<QString, QString>>& fields) {
    const QStringList expected =
        prefixed(settingsPrefix, {"_OBJ_InstID", "MacFilterEnable", "MacFilterTarget",
                                  "UrlFilterEnable", "UrlFilterTarget"});
    // The name comparison has to come first, since it makes sure that there are five fields before
    // they are read by index here and below.
    if (names(fields) != expected || fields[0].second != settingsInstID) {
        breach(QStringLiteral("settings fields: ") + names(fields).join(u','));
        return xmlReply(QStringLiteral("ParameterError"));
    }
    // A scripted refusal is no breach. It names the MacFilterEnable field in IF_ERRORPARAM and
    // leaves all settings as they were.
    if (refusesSettingsChanges)
        return xmlReply(QStringLiteral("ParameterError"), expected[1]);
    // Any value but "1" switches the MAC filter off, whereas the URL filter's value is kept as the
    // text that was sent.
    macFilterEnabled = fields[1].second == QLatin1String("1");
    macFilterTarget = fields[2].second;
    urlFilterEnabled = fields[3].second;
    urlFilterTarget = fields[4].second;
    return xmlReply(QStringLiteral("SUCC"));
}

HttpResponse FakeZTEGateway::changeRule(const QString& action,
                                        const QList<QPair<QString, QString>>& fields) {
    QStringList expected =
        prefixed(rulePrefix, {"_OBJ_InstID", "Name", "Type", "Protocol", "SrcMacAddr"});
    const QString instID = valueOf(fields, expected[0]);
    const QString type = valueOf(fields, expected[2]);
    // Deleting a rule whose type is not "Route" takes a sixth field, the destination MAC. Adding a
    // rule takes the five fields whatever its type.
    if (action == QLatin1String("Delete") && type != QLatin1String("Route"))
        expected.append(rulePrefix + QStringLiteral("DstMacAddr"));
    if (names(fields) != expected) {
        breach(QStringLiteral("rule fields: ") + names(fields).join(u','));
        return xmlReply(QStringLiteral("ParameterError"));
    }
    if (action == QLatin1String("Apply")) {
        // The id "-1" asks for a new rule. Any other id would be an edit, which is answered as a
        // breach.
        if (instID != QLatin1String("-1")) {
            breach(QStringLiteral("rule edit of ") + instID);
            return xmlReply(QStringLiteral("ParameterError"));
        }
        const QString name = valueOf(fields, expected[1]);
        // While refusedRuleName is unset it equals no name, not even an empty one, so nothing is
        // refused by default.
        if (name == refusedRuleName)
            return xmlReply(QStringLiteral("ParameterError"), expected[1]);
        if (!ignoresRuleChanges) {
            addRule(name, type, valueOf(fields, expected[4]));
            // addRule() sets the protocol to "ALL", so the posted one is put in afterwards. The
            // destination stays empty because an added rule does not carry that field.
            rules.last().proto = valueOf(fields, expected[3]);
        }
        return xmlReply(QStringLiteral("SUCC"));
    }
    if (action != QLatin1String("Delete")) {
        breach(QStringLiteral("rule action ") + action);
        return xmlReply(QStringLiteral("ParameterError"));
    }
    const auto rule =
        std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.instID == instID; });
    if (rule == rules.end()) {
        breach(QStringLiteral("delete of a missing rule ") + instID);
        return xmlReply(QStringLiteral("ParameterError"), expected[0]);
    }
    // The posted source must be the stored one in lower case with colons: AA-00-00-00-00-30 has to
    // arrive as aa:00:00:00:00:30. An empty destination is expected as ":::::", and a filled one
    // exactly as stored. A mismatch is noted, but the rule is still deleted; name and protocol are
    // not compared.
    if (valueOf(fields, expected[4]) != canonicalMAC(rule->src) || type != rule->type ||
        (expected.size() == 6 && valueOf(fields, expected[5]) !=
                                     (rule->dst.isEmpty() ? QStringLiteral(":::::") : rule->dst)))
        breach(QStringLiteral("delete whose values are not the rule's: ") + instID);
    if (!ignoresRuleChanges)
        rules.erase(rule);
    return xmlReply(QStringLiteral("SUCC"));
}

// Tells what was asked for, not whether it was accepted, so a refused post matches as well.
bool FakeZTEGateway::isRuleChange(const HttpRequest& request, const QString& action) {
    return request.method == "POST" && request.query.contains(rulesFeedName.toLatin1()) &&
           request.formField(QStringLiteral("IF_ACTION")) == action;
}

bool FakeZTEGateway::isSignIn(const HttpRequest& request) {
    return request.method == "POST" && request.query.contains("_tag=login_entry");
}

}  // namespace velmora::test
