/*
 * Plays a FRITZ!Box with two fake servers: one answers web pages with a recognisable title, the
 * other takes SOAP calls and serves the host list. A SOAP call is checked in control() and then
 * answered from the hosts and the set of barred addresses, which later calls see as changed. The
 * host list takes two steps: an action hands out a path carrying the session id, and the GET on
 * that path is served only if the id matches. Malformed calls are collected as complaints for the
 * test and answered with a fault.
 */
#include "support/fakefritzboxrouter.h"

#include <QRandomGenerator>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <algorithm>

namespace velmora::test {

namespace {

const QByteArray realm = "F!Box SOAP-Auth";
const QString soapNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString encodingNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

// "Hosts" becomes "urn:dslforum-org:service:Hosts:1". The same text is expected in the SOAPAction
// header and as the action's namespace, and is sent back in the response.
QString serviceType(const QString& service) {
    return QStringLiteral("urn:dslforum-org:service:%1:1").arg(service);
}

// The body is inserted as it is, so texts in it must already be escaped. Passing all three values
// to one arg() call fills the markers in a single pass, so a "%1" inside the body stays untouched.
QByteArray envelope(const QString& body) {
    return (QStringLiteral("<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"%1\" "
                           "s:encodingStyle=\"%2\">\n<s:Body>\n%3\n</s:Body>\n</s:Envelope>\n")
                .arg(soapNamespace, encodingNamespace, body))
        .toUtf8();
}

// The UPnP code travels inside the XML, while the HTTP status is 500 for every fault. The
// description is not escaped here.
HttpResponse fault(int code, const QString& description) {
    const QString body =
        QStringLiteral(
            "<s:Fault>\n<faultcode>s:Client</faultcode>\n<faultstring>UPnPError"
            "</faultstring>\n<detail>\n<UPnPError xmlns=\"urn:schemas-upnp-org:control-"
            "1-0\">\n<errorCode>%1</errorCode>\n<errorDescription>%2</errorDescription>"
            "\n</UPnPError>\n</detail>\n</s:Fault>")
            .arg(code)
            .arg(description);
    return HttpResponse::xml(envelope(body), 500);
}

// The ampersand must be replaced first; otherwise the "&" of a fresh "&lt;" would be escaped again
// into "&amp;lt;". Quotes stay as they are, so the result suits element text but not attribute
// values.
QString escaped(QString text) {
    return text.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

// The action element of a request envelope: its local name, namespace and argument elements, as
// an XML reader sees them; none when the envelope is not one.
struct ActionCall {
    QString name;
    QString namespaceURI;
    // A list rather than a map, so that order and repeated names survive for the signature check.
    QList<QPair<QString, QString>> arguments;
};

// Finds its way by nesting depth: Envelope is 1, Body 2, the action 3 and its arguments 4.
// Matching is by namespace, so the client may choose any prefix.
std::optional<ActionCall> readActionCall(const QByteArray& body) {
    QXmlStreamReader reader(body);
    ActionCall call;
    int depth = 0;
    bool inBody = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 1 &&
                (reader.name() != u"Envelope" || reader.namespaceUri() != soapNamespace))
                return std::nullopt;
            if (depth == 2 && reader.name() == u"Body" && reader.namespaceUri() == soapNamespace)
                inBody = true;
            else if (depth == 3 && inBody) {
                call.name = reader.name().toString();
                call.namespaceURI = reader.namespaceUri().toString();
            } else if (depth == 4 && inBody) {
                const QString name = reader.name().toString();
                // readElementText() reads past the argument's end tag, so the loop never sees it
                // and the depth is lowered here by hand. An argument with child elements makes the
                // reader report an error, which ends in no call.
                call.arguments.append({name, reader.readElementText()});
                --depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // Covers broken or truncated XML as well as an envelope whose body holds no action.
    if (reader.hasError() || call.name.isEmpty())
        return std::nullopt;
    return call;
}

}  // namespace

// The session id is drawn anew for each router, so a client can learn it only from the host list
// path.
FakeFritzBoxRouter::FakeFritzBoxRouter(QString user, QString password)
    : m_user(std::move(user)),
      m_password(std::move(password)),
      m_sid(QString::number(QRandomGenerator::global()->generate64(), 16)) {
    web.setFallback([](const HttpRequest&) {
        return HttpResponse::text("<html><head><title>FRITZ!Box</title></head></html>");
    });
    tr064.setStandsForPort(49000);
    // Only the control paths ask for a sign-in. The host list lies outside them and relies on the
    // session id in its query.
    tr064.requireAuth(FakeHttpServer::Auth::digest, m_user.toUtf8(), m_password.toUtf8(),
                      "/upnp/control/", realm);
    tr064.route("POST", "/upnp/control/hosts",
                [this](const HttpRequest& request) { return control(request, "Hosts"); });
    tr064.route("POST", "/upnp/control/x_hostfilter", [this](const HttpRequest& request) {
        return control(request, "X_AVM-DE_HostFilter");
    });
    tr064.route("GET", "/devicehostlist.lua",
                [this](const HttpRequest& request) { return hostList(request); });
}

// Repeats the constructor's requirement with basic in place of digest; the credentials, path and
// realm stay the same.
void FakeFritzBoxRouter::challengeWithBasic() {
    tr064.requireAuth(FakeHttpServer::Auth::basic, m_user.toUtf8(), m_password.toUtf8(),
                      "/upnp/control/", realm);
}

// The complaint is for the test to read; the client sees just the code and the description.
HttpResponse FakeFritzBoxRouter::complain(const QString& complaint, int code,
                                          const QString& description) {
    complaints.append(complaint);
    return fault(code, description);
}

// Checks the headers, then the envelope, then the arguments, and stops at the first mismatch. A
// call turned away by these checks is not added to the actions and changes no state.
HttpResponse FakeFritzBoxRouter::control(const HttpRequest& request, const QString& service) {
    const auto invalidAction = [&](const QString& complaint) {
        // 401 is the UPnP code for an invalid action, not an HTTP status asking for a sign-in.
        return complain(complaint, 401, QStringLiteral("Invalid Action"));
    };
    if (request.header("content-type") != "text/xml; charset=\"utf-8\"")
        return invalidAction("content type " + QString::fromUtf8(request.header("content-type")));
    const QString soapAction = QString::fromUtf8(request.header("soapaction"));
    const QString prefix = serviceType(service) + u'#';
    // The header must carry no quotes, since a leading one breaks the prefix match.
    // "urn:dslforum-org:service:Hosts:1#GetHostNumberOfEntries" leaves "GetHostNumberOfEntries" as
    // the action.
    if (!soapAction.startsWith(prefix))
        return invalidAction("SOAPAction " + soapAction + " on the control path of " + service);
    const QString action = soapAction.mid(prefix.size());
    const std::optional<ActionCall> call = readActionCall(request.body);
    if (!call || call->name != action || call->namespaceURI != serviceType(service))
        return invalidAction("envelope of " + action + ": " + QString::fromUtf8(request.body));

    // Each action's arguments, in the order the service declares them.
    static const QMap<QString, QStringList> signatures = {
        {QStringLiteral("GetHostNumberOfEntries"), {}},
        {QStringLiteral("X_AVM-DE_GetHostListPath"), {}},
        {QStringLiteral("GetWANAccessByIP"), {QStringLiteral("NewIPv4Address")}},
        {QStringLiteral("DisallowWANAccessByIP"),
         {QStringLiteral("NewIPv4Address"), QStringLiteral("NewDisallow")}},
    };
    if (!signatures.contains(action))
        return invalidAction("unknown action " + action);
    QStringList names;
    QMap<QString, QString> arguments;
    for (const auto& [name, value] : call->arguments) {
        names.append(name);
        arguments.insert(name, value);
    }
    // Compares names in order, so swapped, missing, extra or repeated arguments are all refused.
    // The map alone would hide swaps and repeats.
    if (names != signatures[action])
        return complain(action + " with arguments " + names.join(u','), 402,
                        QStringLiteral("Invalid Args"));
    // Recorded before the hook and the scripted faults, so a call the test makes fail is still
    // listed.
    actions.append(action);
    // Runs before the faults and the state are looked at, so a change the test makes here already
    // affects this answer.
    if (beforeAnswer)
        beforeAnswer(action, arguments);
    // A fault the test asked for is not the client's mistake and adds no complaint.
    if (faults.contains(action))
        return fault(faults[action].first, faults[action].second);
    return answer(action, service, arguments);
}

HttpResponse FakeFritzBoxRouter::answer(const QString& action, const QString& service,
                                        const QMap<QString, QString>& arguments) {
    const auto response = [&](const QString& elements) {
        return HttpResponse::xml(
            envelope(QStringLiteral("<u:%1Response xmlns:u=\"%2\">%3</u:%1Response>")
                         .arg(action, serviceType(service), elements)));
    };
    const QString ip = arguments.value(QStringLiteral("NewIPv4Address"));
    if (action == u"GetHostNumberOfEntries")
        return response(QStringLiteral("<NewHostNumberOfEntries>%1</NewHostNumberOfEntries>")
                            .arg(hosts.size()));
    if (action == u"X_AVM-DE_GetHostListPath") {
        // The stale path carries a fixed id in place of the current one, which hostList() answers
        // with 403.
        QString path = QStringLiteral("/devicehostlist.lua?sid=") +
                       (staleHostListPath ? QStringLiteral("0123456789abcdef") : m_sid);
        if (hostListOnAnotherHost)
            path = QStringLiteral("http://fritz.example:49000") + path;
        return response(QStringLiteral("<NewX_AVM-DE_HostListPath>%1</NewX_AVM-DE_HostListPath>")
                            .arg(escaped(path)));
    }
    // Reached only by the two actions that name an address, as the others have returned above. An
    // address must belong to an entry in hosts before it can be queried or barred.
    if (!knowsAddress(ip))
        return fault(714, QStringLiteral("NoSuchEntryInArray"));
    if (action == u"GetWANAccessByIP") {
        if (omitDisallow)
            return response(QStringLiteral("<NewWANAccess>granted</NewWANAccess>"));
        // 1 means barred: an address in the set reports 1, any other known address 0.
        return response(
            QStringLiteral("<NewDisallow>%1</NewDisallow>").arg(disallowed.contains(ip) ? 1 : 0));
    }
    // DisallowWANAccessByIP
    const QString disallow = arguments.value(QStringLiteral("NewDisallow"));
    if (disallow == u"1")
        disallowed.insert(ip);
    else if (disallow == u"0") {
        // With keepBars the call still reports success, so only a later GetWANAccessByIP reveals
        // that the bar remains.
        if (!keepBars)
            disallowed.remove(ip);
    } else
        return complain("NewDisallow " + disallow, 402, QStringLiteral("Invalid Args"));
    return response({});
}

bool FakeFritzBoxRouter::knowsAddress(const QString& ip) const {
    // Without this, an empty argument would match a host listed with an empty address.
    if (ip.isEmpty())
        return false;
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](const FakeFritzHost& host) { return host.ip == ip; });
}

HttpResponse FakeFritzBoxRouter::hostList(const HttpRequest& request) const {
    // A request without the parameter yields an empty value, which never equals the id, so it is
    // refused too.
    if (QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("sid")) != m_sid)
        return HttpResponse::text("<html><body><h1>403 Forbidden</h1></body></html>", 403);
    return HttpResponse::xml(hostListDocument().toUtf8());
}

QString FakeFritzBoxRouter::hostListDocument() const {
    QString items;
    int index = 1;
    for (const FakeFritzHost& host : hosts) {
        // The index is filled in first and the host's texts together afterwards, so a "%" in one
        // of them is not taken for a marker.
        items += QStringLiteral(
                     "<Item>\n<Index>%1</Index>\n<IPAddress>%2</IPAddress>\n"
                     "<MACAddress>%3</MACAddress>\n<Active>%4</Active>\n")
                     .arg(index++)
                     .arg(escaped(host.ip), escaped(host.mac), host.active ? "1" : "0");
        // An unset name leaves the element out altogether, which a client sees differently from an
        // empty one; the interface type works the same way.
        if (host.hostName)
            items += QStringLiteral("<HostName>%1</HostName>\n").arg(escaped(*host.hostName));
        if (host.interfaceType)
            items += QStringLiteral("<InterfaceType>%1</InterfaceType>\n")
                         .arg(escaped(*host.interfaceType));
        items += QStringLiteral("<X_AVM-DE_Port>0</X_AVM-DE_Port>\n</Item>\n");
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<List>\n") + items +
           QStringLiteral("</List>\n");
}

}  // namespace velmora::test
