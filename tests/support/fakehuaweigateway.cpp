/*
 * Plays the web interface of a Huawei gateway for tests, answering requests from state that the
 * test sets in public members. Both constructors install handle() as the server's fallback; it
 * applies scripted failures first, then routes by method and path. A client takes a login token,
 * signs in for a session cookie, reads pages, and must read the filter page before each change,
 * because that reading issues the token the change spends. Pages are built afresh from the current
 * members, so an applied change shows in the next reading. Requests off the protocol are recorded
 * as faults, and many still get an ordinary looking answer.
 */
#include "support/fakehuaweigateway.h"

#include <QRandomGenerator>

#include <memory>

namespace velmora::test {

namespace {

// The one cookie a client must send when it asks for a login token. It ends in id=-1, while the
// cookie of a session ends in id=1.
const QByteArray startCookie = "body:Language:english:id=-1";
// Serves both as the target of a "set" change and as the first argument of the PortFilter entry on
// the filter page.
const QByteArray filterObject = "InternetGatewayDevice.X_HW_Security";
// Target of an "add" change and prefix of each path addRule() makes.
const QByteArray ruleListObject = "InternetGatewayDevice.X_HW_Security.IpFilterIn";
// Has no leading slash, unlike filterPagePath, because change() compares it with the raw
// RequestFile value and puts the slash in itself for the redirect.
const QByteArray filterRequestFile = "html/bbsp/ipincoming/ipincoming.asp";
// Compared as an ordered list with the fields of an "add", so a missing, extra or reordered field
// makes the change unknown.
const QStringList addFields = {"x.Protocol",       "x.Direction",      "x.Name",
                               "x.SourceIPStart",  "x.SourceIPEnd",    "x.DestIPStart",
                               "x.DestIPEnd",      "x.LanSideTcpPort", "x.LanSideUdpPort",
                               "x.WanSideTcpPort", "x.WanSideUdpPort"};

// Makes a 64-bit random value in hex and records it in the same step, so issuedSecrets() covers
// each token and session id made here. Padding with zeros keeps the length at 16 digits even for a
// small value.
QByteArray randomHex(QByteArrayList& issued) {
    issued.append(
        QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0'));
    return issued.last();
}

// A double-quoted JavaScript literal as the gateway writes it: non-ASCII bytes and quotes as
// \xHH escapes.
QByteArray jsString(const QString& text) {
    // Works on UTF-8 bytes, not characters, so "é" becomes \xc3\xa9 and a reader has to join the
    // bytes again before decoding. Escaping "<" keeps a host name or SSID that contains a closing
    // script tag from ending the script block.
    QByteArray out = "\"";
    for (const char byte : text.toUtf8()) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x80 || byte == '"' || byte == '\\' || byte == '<')
            out += "\\x" + QByteArray::number(value, 16).rightJustified(2, '0');
        else
            out += byte;
    }
    return out + '"';
}

// Writes one data record: call("stX", {"a", "1"}) gives new stX("a","1"). Arguments are told apart
// by position alone, so blanks have to be passed as empty strings.
QByteArray call(const char* constructor, const QList<QString>& arguments) {
    QByteArrayList quoted;
    for (const QString& argument : arguments)
        quoted.append(jsString(argument));
    return QByteArray("new ") + constructor + '(' + quoted.join(',') + ')';
}

// Ends the list with a null entry that readers must skip. With no calls the result is new
// Array(null), so the variable exists even when there is nothing to list.
QByteArray arrayOf(const char* variable, const QByteArrayList& calls) {
    return QByteArray("var ") + variable + " = new Array(" +
           (calls + QByteArrayList{"null"}).join(",\n") + ");\n";
}

// Enough page around the data that a page with no entries is still a data page.
QByteArray scriptPage(const char* title, const QByteArray& script, const QByteArray& body = {}) {
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
           "<title>" +
           QByteArray(title) +
           "</title>\n<link rel=\"stylesheet\" href=\"/Cuscss/english/frame.css\" "
           "type=\"text/css\">\n<script language=\"JavaScript\" type=\"text/javascript\">\n" +
           script + "</script></head>\n<body class=\"mainbody\">\n" + body +
           "\n<div class=\"footer\">Copyright (c) Huawei Technologies Co., Ltd. All rights "
           "reserved.</div>\n</body></html>\n";
}

QString number(std::uint64_t value) {
    return QString::number(value);
}

QByteArray hostWithoutPort(const HttpRequest& request) {
    const QByteArray host = request.header("host");
    const qsizetype colon = host.lastIndexOf(':');
    return colon < 0 ? host : host.left(colon);
}

}  // namespace

// m_server is bound to the object m_ownServer holds, so m_ownServer must stay declared before it
// in the class.
FakeHuaweiGateway::FakeHuaweiGateway(FakeHttpServer::Scheme scheme)
    : m_ownServer(std::make_unique<FakeHttpServer>(scheme)), m_server(*m_ownServer) {
    m_server.setFallback([this](const HttpRequest& request) { return handle(request); });
}

// Leaves m_ownServer null, so the destructor does not delete the caller's server. The handler
// captures this, which is one reason the class cannot be copied.
FakeHuaweiGateway::FakeHuaweiGateway(FakeHttpServer& server) : m_server(server) {
    m_server.setFallback([this](const HttpRequest& request) { return handle(request); });
}

FakeHuaweiGateway::~FakeHuaweiGateway() = default;

QString FakeHuaweiGateway::addRule(Rule rule) {
    // Overwrites whatever path the caller put in the rule. The index only goes up, so after rule 1
    // is deleted the next one gets 2, and an old path never comes to mean a new rule.
    rule.domain = QString::fromLatin1(ruleListObject) + u'.' + QString::number(m_nextRuleIndex++);
    rules.append(rule);
    return rule.domain;
}

void FakeHuaweiGateway::endSessionBefore(const QByteArray& path, int nth) {
    // A second call for the same path replaces the countdown already running there.
    m_sessionEndsIn.insert(path, nth);
}

void FakeHuaweiGateway::failAfterServing(const QByteArray& path, int nth, int count) {
    // The count is held by shared pointer so that copies of the predicate share it, and so that
    // the lambda can increase it without being mutable.
    auto seen = std::make_shared<int>(0);
    m_server.replyAfterHandling(
        [path, nth, seen](const HttpRequest& request) {
            // The path is compared first, so requests to other paths do not advance the count.
            // With nth 2, the first match gives 1 >= 2, false, and each later one is true.
            return request.path == path && ++*seen >= nth;
        },
        errorPage(), count);
}

// Gives the same status 500 in both forms; only the amount of page around the message differs.
HttpResponse FakeHuaweiGateway::errorPage() const {
    if (shortErrorPages)
        return HttpResponse::text("<html><body><h1>500 Internal Server Error</h1></body></html>",
                                  500);
    return HttpResponse::text(
        scriptPage("500 Internal Server Error", "", "The server is busy. Try again later."), 500);
}

HttpResponse FakeHuaweiGateway::handle(const HttpRequest& request) {
    // Scripted faults come before everything else, so a request that hangs or is reset changes no
    // state: it uses up no token, busy answer or session countdown.
    switch (faults.value(request.path, Fault::none)) {
        case Fault::hang:
            return HttpResponse::hang();
        case Fault::reset:
            return HttpResponse::reset();
        case Fault::none:
            break;
    }
    // Returns before the session countdown and the routing, so a busy answer neither counts
    // towards endSessionBefore() nor spends a token.
    if (const auto busy = busyAnswers.find(request.path);
        busy != busyAnswers.end() && busy.value() > 0) {
        --busy.value();
        return errorPage();
    }
    // With nth 2 the first request lowers the count to 1 and passes; the second reaches 0, drops
    // the session and is then routed as usual. Erasing the entry makes this happen once. Sign-outs
    // are not counted here.
    if (const auto countdown = m_sessionEndsIn.find(request.path);
        countdown != m_sessionEndsIn.end() && --countdown.value() == 0) {
        m_sessionEndsIn.erase(countdown);
        m_session.clear();
    }

    const QByteArray& path = request.path;
    // Tests for a missing header, not an empty body: a POST with "Content-Length: 0" goes on to
    // the routes.
    if (request.method == "POST" && request.header("content-length").isEmpty()) {
        fault(QStringLiteral("POST %1 without a Content-Length").arg(QString::fromLatin1(path)));
        return HttpResponse::text("<html><body>411 Length Required</body></html>", 411);
    }
    if (request.method == "POST") {
        if (path == "/asp/GetRandCount.asp")
            return issueLoginToken(request);
        if (path == "/login.cgi")
            return login(request);
        if (path == "/html/ssmp/common/getRandString.asp")
            return issueLogoutToken();
        if (path == "/logout.cgi")
            return logout(request);
        // The ".cgi" test matters to change(), which cuts four characters off the path to get the
        // action.
        if (path.startsWith("/html/bbsp/ipincoming/") && path.endsWith(".cgi"))
            return change(request);
    } else if (request.method == "GET") {
        // The root gives the login page even to a client that is signed in; the start page is at
        // /index.asp.
        if (path == "/")
            return loginPage();
        // A test page registered for /index.asp goes through sessionPage() instead, which still
        // demands the session.
        if (path == "/index.asp" && !pages.contains(path))
            return inSession(request) ? startPage() : loginPage();
        return sessionPage(request);
    }
    fault(QStringLiteral("unexpected %1 %2")
              .arg(QString::fromLatin1(request.method), QString::fromLatin1(request.target)));
    return HttpResponse::notFound();
}

// The cookie must equal, character for character, the one login() set. The check for an empty
// session is needed because a cookie with an empty sid would otherwise match when nobody is signed
// in.
bool FakeHuaweiGateway::inSession(const HttpRequest& request) const {
    return !m_session.isEmpty() &&
           request.cookie("Cookie") == "sid=" + m_session + ":Language:english:id=1";
}

// Also the answer to a page request without a session, so a client has to notice a lost session
// from the content of the page.
HttpResponse FakeHuaweiGateway::loginPage() const {
    QByteArray script = "var ProductName = 'HG8245H';\nvar CfgMode = 'DVODACOM2WIFI';\n";
    if (lockLeft)
        script += "var LockLeft = '" + lockLeft->toUtf8() + "';\n";
    script +=
        "function SubmitForm() {\n"
        "  $.ajax({type : \"POST\", async : false, url : '/asp/GetRandCount.asp',\n"
        "    success : function(token) { Form.addParameter('x.X_HW_Token', token);\n"
        "      Form.setAction('login.cgi'); Form.submit(); }});\n}\n";
    const QByteArray body =
        "<form id=\"loginform\"><input type=\"text\" id=\"txt_Username\" name=\"txt_Username\">\n"
        "<input type=\"password\" id=\"txt_Password\" name=\"txt_Password\">\n"
        "<button onclick=\"SubmitForm();\">Login</button></form>";
    return HttpResponse::text(scriptPage("Login", script, body));
}

HttpResponse FakeHuaweiGateway::startPage() const {
    QByteArray menu;
    // The menu names more pages than sessionPage() can build. Those without a builder, such as
    // reset.asp, give 404 unless the test puts them in pages.
    for (const char* page :
         {"/html/bbsp/userdevinfo/userdevinfo.asp", "/html/amp/wlaninfo/wlaninfo.asp",
          "/html/amp/ethinfo/ethinfo.asp", "/html/ssmp/deviceinfo/deviceinfo.asp",
          "/html/bbsp/ipincoming/ipincoming.asp", "/html/ssmp/reset/reset.asp",
          "/html/ssmp/accoutcfg/ontmngt.asp"})
        menu += "<li><a onclick=\"OnMenuItemClick('" + QByteArray(page) + "');\">" + page +
                "</a></li>\n";
    QByteArray filler;
    for (int line = 0; line < 24; ++line)
        filler += "// menu item " + QByteArray::number(line) +
                  ": shown when the user's level allows it\n";
    return HttpResponse::text(
        scriptPage("HG8245H", "var curUserType = '0';\n" + filler,
                   "<div id=\"menu\"><ul>\n" + menu +
                       "</ul></div>\n<iframe id=\"frameContent\" "
                       "src=\"/html/ssmp/deviceinfo/deviceinfo.asp\"></iframe>\n" +
                       startPageExtra));
}

HttpResponse FakeHuaweiGateway::sessionPage(const HttpRequest& request) {
    // Checked before the lookup in pages, so a test's own pages need the session too.
    if (!inSession(request))
        return loginPage();
    const QByteArray& path = request.path;
    // Looked up before the built-in pages. A page put here for filterPagePath bypasses
    // filterPage(), so reading it issues no new filter token.
    if (const auto page = pages.constFind(path); page != pages.constEnd())
        return HttpResponse::text(*page);
    if (path == deviceListPath)
        return HttpResponse::text(deviceListPage());
    if (path == "/html/amp/wlaninfo/wlaninfo.asp")
        return HttpResponse::text(wifiPage());
    if (path == "/html/amp/ethinfo/ethinfo.asp")
        return HttpResponse::text(ethernetPage());
    if (path == filterPagePath)
        return HttpResponse::text(filterPage());
    return HttpResponse::text(scriptPage("404", "", "File not found"), 404);
}

HttpResponse FakeHuaweiGateway::issueLoginToken(const HttpRequest& request) {
    const QList<QPair<QByteArray, QByteArray>> expected = {{"Cookie", startCookie}};
    // A wrong cookie or a body is only recorded; the token is issued all the same, so the test
    // sees the fault without the sign-in breaking off.
    if (request.cookies() != expected)
        fault(QStringLiteral("login token asked with the cookies ") +
              QString::fromLatin1(request.header("cookie")));
    if (!request.body.isEmpty())
        fault(QStringLiteral("login token asked with a body"));
    // Replaces any login token not yet used, so only the last one asked for is valid.
    m_loginToken = randomHex(m_issued);
    if (loginTokenReply) {
        // Copied first because replace() edits in place. A scripted reply without "{token}"
        // withholds the token, and a login after it then fails.
        QByteArray reply = *loginTokenReply;
        return HttpResponse::text(reply.replace("{token}", m_loginToken));
    }
    return HttpResponse::text(m_loginToken);
}

HttpResponse FakeHuaweiGateway::login(const HttpRequest& request) {
    QStringList names;
    for (const auto& [name, value] : request.formFields())
        names.append(name);
    // Field order counts here, but a mismatch is only recorded; acceptance is decided from the
    // values below.
    if (names != QStringList{"UserName", "PassWord", "Language", "x.X_HW_Token"})
        fault(QStringLiteral("login form with the fields ") + names.join(u','));
    // Decided before the token is cleared. The check for an empty token keeps an empty field from
    // passing when none was issued.
    const bool tokenValid = !m_loginToken.isEmpty() &&
                            request.formField("x.X_HW_Token") == QString::fromLatin1(m_loginToken);
    // Spent whether or not the login succeeds, so each new attempt must ask for a token first.
    m_loginToken.clear();
    if (!tokenValid)
        fault(QStringLiteral("login without the token just issued"));
    // The password travels as the base64 of its UTF-8 bytes: "abc" is sent as "YWJj". A missing
    // field counts as empty.
    const QByteArray passwordField = request.formField("PassWord").value_or(QString()).toLatin1();
    const bool accepted = tokenValid && request.formField("UserName") == user &&
                          QByteArray::fromBase64(passwordField) == password.toUtf8() &&
                          request.formField("Language") == u"english";
    // Success and refusal send this same body; only the cookie tells them apart. A wrong user or
    // password is not recorded as a protocol fault.
    const QByteArray page =
        "<html><head><script>window.location=\"/index.asp\";</script></head></html>";
    if (!accepted)
        return HttpResponse::text(page);
    // There is one session at a time: a new sign-in replaces the id, and the cookie of the earlier
    // one stops matching.
    m_session = randomHex(m_issued);
    ++m_signIns;
    return HttpResponse::text(page).withCookie(
        "Cookie", "sid=" + m_session + ":Language:english:id=1", "path=/");
}

HttpResponse FakeHuaweiGateway::issueLogoutToken() {
    if (m_session.isEmpty())
        return loginPage();
    m_logoutToken = randomHex(m_issued);
    // The line end is part of the reply but not of the stored token, so a client must trim it
    // before sending the token back.
    return HttpResponse::text(m_logoutToken + "\r\n");
}

HttpResponse FakeHuaweiGateway::logout(const HttpRequest& request) {
    // A wrong target is recorded but does not stop the sign-out.
    if (request.query != "RequestFile=html/logout.html")
        fault(QStringLiteral("logout to ") + QString::fromLatin1(request.target));
    // When a condition fails, the session stays and the reply is still the usual redirect, so
    // signOuts() or hasSession() shows the outcome. The token is spent in both cases.
    if (inSession(request) && !m_logoutToken.isEmpty() &&
        request.formField("x.X_HW_Token") == QString::fromLatin1(m_logoutToken)) {
        m_session.clear();
        ++m_signOuts;
    }
    m_logoutToken.clear();
    return HttpResponse::text("<html><script>top.location.replace('/');</script></html>");
}

HttpResponse FakeHuaweiGateway::change(const HttpRequest& request) {
    // Takes the action from the file name: "/html/bbsp/ipincoming/add.cgi" gives "add.cgi", then
    // "add".
    const QByteArray action = request.path.mid(request.path.lastIndexOf('/') + 1).chopped(4);
    QByteArray object;
    QByteArray requestFile;
    // The object path is percent-decoded, while RequestFile is kept as sent, so a client that
    // encodes its slashes fails the comparison below.
    for (const QByteArray& pair : request.query.split('&')) {
        if (pair.startsWith("x="))
            object = QByteArray::fromPercentEncoding(pair.mid(2));
        else if (pair.startsWith("RequestFile="))
            requestFile = pair.mid(12);
    }
    const HttpResponse acknowledged = HttpResponse::text("<html><script>top.location.replace('/" +
                                                         filterRequestFile + "');</script></html>");
    // Comes before the token is touched: a change without a session leaves the filter token valid
    // and records no fault.
    if (!inSession(request))
        return loginPage();

    const QByteArray origin = "https://" + hostWithoutPort(request);
    // Collects every mismatch rather than stopping at the first, so a single fault sentence names
    // them all.
    QStringList wrong;
    if (request.header("referer") != origin + filterPagePath)
        wrong.append(QStringLiteral("Referer ") + QString::fromLatin1(request.header("referer")));
    if (request.header("origin") != origin)
        wrong.append(QStringLiteral("Origin ") + QString::fromLatin1(request.header("origin")));
    if (!request.header("content-type").startsWith("application/x-www-form-urlencoded"))
        wrong.append(QStringLiteral("content type ") +
                     QString::fromLatin1(request.header("content-type")));
    if (requestFile != filterRequestFile)
        wrong.append(QStringLiteral("RequestFile ") + QString::fromLatin1(requestFile));
    QList<QPair<QString, QString>> fields = request.formFields();
    // The token must be the first field, not merely present, and an empty stored token never
    // matches.
    const bool latestToken = !fields.isEmpty() && fields.first().first == u"x.X_HW_Token" &&
                             !m_filterToken.isEmpty() &&
                             fields.first().second == QString::fromLatin1(m_filterToken);
    // Spent even if the change is refused for another reason, so a retry has to read the filter
    // page again.
    m_filterToken.clear();
    if (!latestToken)
        wrong.append(QStringLiteral("without the latest page token"));
    if (!wrong.isEmpty()) {
        fault(QStringLiteral("%1 refused: %2").arg(QString::fromLatin1(action), wrong.join(u", ")));
        // A refusal looks just like success to the client, which can learn the outcome only by
        // reading the rules again.
        return acknowledged;
    }
    // Drops the token so that applyChange() sees only the fields of the change, whose names it
    // compares as a whole list.
    fields.removeFirst();
    // Comes after the checks, so malformed changes are still recorded and the token is still
    // spent.
    if (ignoreChanges)
        return acknowledged;
    if (!applyChange(action, QString::fromLatin1(object), fields))
        fault(QStringLiteral("%1 on %2 with the fields given is no change the gateway knows")
                  .arg(QString::fromLatin1(action), QString::fromLatin1(object)));
    return acknowledged;
}

// Returns false, with nothing altered, when action, object and fields do not form a known change;
// change() turns that into a fault. Each change applied adds one entry to m_applied.
bool FakeHuaweiGateway::applyChange(const QByteArray& action, const QString& object,
                                    const QList<QPair<QString, QString>>& fields) {
    // Names are kept in a list because the map loses order and duplicates; once the list has
    // matched, the map holds every value.
    QStringList names;
    QMap<QString, QString> values;
    for (const auto& [name, value] : fields) {
        names.append(name);
        values.insert(name, value);
    }
    if (action == "add" && object == QLatin1String(ruleListObject) && names == addFields) {
        // Keeps five of the eleven fields. Destination addresses and ports are dropped, and
        // filterPage() shows blanks after the source range.
        Rule rule;
        rule.proto = values["x.Protocol"];
        rule.direction = values["x.Direction"];
        rule.name = values["x.Name"];
        rule.sourceStart = values["x.SourceIPStart"];
        rule.sourceEnd = values["x.SourceIPEnd"];
        addRule(rule);
        m_applied.append(QStringLiteral("add %1 %2").arg(rule.name, rule.sourceStart));
        return true;
    }
    if (action == "set" && object == QLatin1String(filterObject) &&
        names == QStringList{"x.IpFilterInRight"} &&
        (values["x.IpFilterInRight"] == u"1" || values["x.IpFilterInRight"] == u"0")) {
        filterEnabled = values["x.IpFilterInRight"] == u"1";
        m_applied.append(filterEnabled ? QStringLiteral("set on") : QStringLiteral("set off"));
        return true;
    }
    // A deletion names its rule by the object path and may carry no field besides the token. A
    // path that matches no rule is reported as unknown, so deleting the same rule twice records a
    // fault.
    if (action == "del" && names.isEmpty()) {
        const qsizetype removed =
            rules.removeIf([&](const Rule& rule) { return rule.domain == object; });
        if (removed == 0)
            return false;
        m_applied.append(QStringLiteral("del ") + object);
        return true;
    }
    return false;
}

QByteArray FakeHuaweiGateway::deviceListPage() const {
    QByteArrayList entries;
    // Paths follow the position in devices, so removing one device renumbers those after it; the
    // MAC is what stays the same.
    int index = 1;
    for (const Device& device : devices)
        entries.append(call(
            "USERDevice",
            {QStringLiteral("InternetGatewayDevice.LANDevice.1.X_HW_UserDev.%1").arg(index++),
             device.ip, device.mac, device.linkID, QStringLiteral("DHCP"), QStringLiteral("Phone"),
             device.status,
             device.linkID.startsWith(u"SSID") ? QStringLiteral("WIFI") : QStringLiteral("ETH"),
             QStringLiteral("00:12:31"), device.hostName}));
    return scriptPage(
        "User Device Information",
        "function USERDevice(Domain,IpAddr,MacAddr,Port,IpType,DevType,DevStatus,"
        "PortType,Time,HostName) {\n  this.Domain = Domain; this.IpAddr = IpAddr;\n}\n" +
            arrayOf("UserDevinfo", entries));
}

QByteArray FakeHuaweiGateway::wifiPage() const {
    QByteArrayList counters;
    QByteArrayList networks;
    for (const WiFiNetwork& network : wifiNetworks) {
        const QString domain =
            QStringLiteral("InternetGatewayDevice.LANDevice.1.WLANConfiguration.%1")
                .arg(network.index);
        // A network without a sent count is left out of PacketInfo but stays in WlanList, so the
        // two arrays can differ in length and must be matched by domain, not by position.
        if (network.bytesSent)
            counters.append(
                call("stPacketInfo", {domain, number(*network.bytesSent), QStringLiteral("0"),
                                      number(network.bytesReceived)}));
        networks.append(
            call("stWlan",
                 {domain, network.enabled ? QStringLiteral("1") : QStringLiteral("0"),
                  QStringLiteral("Up"), network.ssid, QStringLiteral("1"), QStringLiteral("WPA2"),
                  QStringLiteral("AES"), QStringLiteral("11"), QStringLiteral("20"),
                  QStringLiteral("32"), QStringLiteral("1"), QStringLiteral("0"),
                  QStringLiteral("b/g/n"), QStringLiteral("1"), network.radio}));
    }
    return scriptPage("WLAN Information",
                      arrayOf("PacketInfo", counters) + arrayOf("WlanList", networks));
}

QByteArray FakeHuaweiGateway::ethernetPage() const {
    QByteArrayList stats;
    for (const CablePort& port : cablePorts) {
        // Each 64-bit counter is written as two 32-bit halves, the low one first. 5000000000 bytes
        // become 705032704 and 1, since 1 * 4294967296 + 705032704 gives the total back.
        const auto low = [](std::uint64_t value) { return number(value & 0xffffffffu); };
        const auto high = [](std::uint64_t value) { return number(value >> 32); };
        stats.append(call("LANStats",
                          {QStringLiteral("InternetGatewayDevice.LANDevice.1.X_HW_LANPort.%1.Stats")
                               .arg(port.port),
                           QStringLiteral("Up"), QStringLiteral("1000"), low(port.bytesSent),
                           high(port.bytesSent), QStringLiteral("0"), QStringLiteral("0"),
                           QStringLiteral("12"), QStringLiteral("0"), low(port.bytesReceived),
                           high(port.bytesReceived), QStringLiteral("0"), QStringLiteral("0")}));
    }
    return scriptPage("Ethernet Port Information", arrayOf("LanStats", stats));
}

QByteArray FakeHuaweiGateway::filterPage() {
    // Each reading replaces the token, so a change prepared from an earlier reading is refused.
    // This is why the method is not const, unlike the other page builders.
    m_filterToken = randomHex(m_issued);
    QByteArrayList entries;
    for (const Rule& rule : rules)
        entries.append(
            call("stFilterIn", {rule.domain, QStringLiteral("1"), rule.proto, rule.direction,
                                rule.sourceStart, rule.sourceEnd, QString(), QString(), QString(),
                                QString(), QString(), QString(), QStringLiteral("0"), rule.name}));
    // The on/off state and the mode form a single PortFilter entry, followed by the closing null
    // like the rules.
    const QByteArray global = call(
        "stPortFilter", {QString::fromLatin1(filterObject),
                         filterEnabled ? QStringLiteral("1") : QStringLiteral("0"), filterPolicy});
    return scriptPage("Incoming IP Filter",
                      arrayOf("PortFilter", {global}) + arrayOf("FilterIn", entries),
                      "<input type=\"hidden\" name=\"onttoken\" id=\"hwonttoken\" value=\"" +
                          m_filterToken + "\">");
}

}  // namespace velmora::test
