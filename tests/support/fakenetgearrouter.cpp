/*
 * Plays the router's SOAP interface on two ports that share one state. soap() checks a call's
 * headers against its envelope and the action's signature, notes it in `calls`, then requires the
 * session cookie unless the call signs in. What passes goes to answer(), which reads or changes
 * the state and hands a new cookie back through a pointer. Block changes are collected in m_staged
 * and reach `blocked` when the configuration is finished, so a test can tell staged changes from
 * applied ones.
 */
#include "support/fakenetgearrouter.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>

namespace velmora::test {

namespace {

const QString soapNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
// A request body must begin with exactly these bytes, including the space before "?>"; the replies
// use a declaration of their own.
const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

// "DeviceConfig" becomes "urn:NETGEAR-ROUTER:service:DeviceConfig:1".
QString serviceType(const QString& service) {
    return QStringLiteral("urn:NETGEAR-ROUTER:service:%1:1").arg(service);
}

// The ampersand must go first. Otherwise "a<b" would turn into "a&lt;b" and then into
// "a&amp;lt;b".
QString escaped(QString text) {
    return text.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

// The payload goes in as raw XML, so callers must escape the texts inside it. One arg() call fills
// all the places in a single pass, which keeps a "%1" in a device name from being taken for a
// placeholder.
HttpResponse reply(const QString& action, const QString& service, const QString& code,
                   const QString& payload = {}) {
    const QString body =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap-env:Envelope "
            "xmlns:soap-env=\"%1\" soap-env:encodingStyle=\"http://schemas.xmlsoap.org/soap/"
            "encoding/\">\n<soap-env:Body>\n<m:%2Response xmlns:m=\"%3\">\n%4\n</m:%2Response>\n"
            "<ResponseCode>%5</ResponseCode>\n</soap-env:Body>\n</soap-env:Envelope>\n")
            .arg(soapNamespace, action, serviceType(service), payload, code);
    return HttpResponse::xml(body.toUtf8());
}

// What an XML reader finds in a request envelope.
struct Envelope {
    QString sessionID;
    QString action;
    QString actionNamespace;
    // Kept beside the map because the signature check compares order and repeats, which a map
    // sorted by key loses.
    QStringList argumentNames;
    QMap<QString, QString> arguments;
};

// `path` holds the names of the open elements, so its size is the depth of a new one: 0 for the
// envelope, 1 for Header or Body, 2 for the session id or the action, 3 for an argument. Returns
// nothing for a body that is not well-formed or has no action.
std::optional<Envelope> readEnvelope(const QByteArray& body) {
    QXmlStreamReader reader(body);
    Envelope envelope;
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            const bool soap = reader.namespaceUri() == soapNamespace;
            // The root is judged by its namespace and local name, so the client may choose its
            // prefix freely.
            if (path.isEmpty() && !(soap && name == u"Envelope"))
                return std::nullopt;
            if (path.size() == 2 && path[1] == u"Header" && name == u"SessionID") {
                // readElementText() also consumes the end tag, so this element must not be added
                // to `path`; nothing would take it off again. A child element inside it is a
                // reader error and fails the whole envelope.
                envelope.sessionID = reader.readElementText();
                continue;
            }
            // The action is also added to `path` below, which puts its arguments at depth 3.
            if (path.size() == 2 && path[1] == u"Body") {
                envelope.action = name;
                envelope.actionNamespace = reader.namespaceUri().toString();
            }
            if (path.size() == 3 && path[1] == u"Body") {
                envelope.argumentNames.append(name);
                envelope.arguments.insert(name, reader.readElementText());
                continue;
            }
            path.append(name);
        } else if (reader.isEndElement()) {
            path.removeLast();
        }
    }
    // A body that is cut off ends the loop with a reader error, so what was read up to then is
    // dropped.
    if (reader.hasError() || envelope.action.isEmpty())
        return std::nullopt;
    return envelope;
}

}  // namespace

FakeNetgearRouter::FakeNetgearRouter(QString user, QString password)
    : m_user(std::move(user)), m_password(std::move(password)) {
    port80.setFallback([](const HttpRequest&) {
        return HttpResponse::text(
            "<html><title>NETGEAR Router R7000</title>"
            "<a href=\"http://www.routerlogin.net\">login</a></html>");
    });
    port5000.setStandsForPort(5000);
    // Both routes lead to the same session and device state; the port is passed along just for
    // `calls`. The handlers hold `this`, so the object must stay where it was built.
    port80.route("POST", "/soap/server_sa/",
                 [this](const HttpRequest& request) { return soap(request, 80); });
    port5000.route("POST", "/soap/server_sa/",
                   [this](const HttpRequest& request) { return soap(request, 5000); });
}

// The pointers lead into this object, so it has to outlive their use.
QList<const FakeHttpServer*> FakeNetgearRouter::servers() const {
    if (port5000Closed)
        return {&port80};
    return {&port80, &port5000};
}

std::unique_ptr<RouterHTTP> FakeNetgearRouter::client() const {
    // The client asks for port 5000 even when port5000Closed has left that server out of the list.
    return routerHTTPFactory(servers())(QStringLiteral("127.0.0.1"), false, 5000);
}

// MACs are compared as exact text, and without a match neither list changes. `blocked` is left
// alone, so a device that comes back is still blocked.
void FakeNetgearRouter::moveDevice(QList<FakeNetgearDevice>& from, QList<FakeNetgearDevice>& to,
                                   const QString& mac) {
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (from[i].mac == mac) {
            to.append(from.takeAt(i));
            return;
        }
    }
}

HttpResponse FakeNetgearRouter::soap(const HttpRequest& request, int port) {
    // A complaint can come before the action is known, so the reply carries a fixed action and
    // service. It returns before the call is recorded or any session state changes.
    const auto complain = [&](const QString& complaint) {
        complaints.append(complaint);
        return reply(QStringLiteral("Unknown"), QStringLiteral("DeviceConfig"),
                     QStringLiteral("400"));
    };
    static const QRegularExpression sessionIDForm(QStringLiteral("^[0-9A-F]{20}$"));
    // "urn:NETGEAR-ROUTER:service:DeviceConfig:1#SOAPLogin" yields the service "DeviceConfig" and
    // the action "SOAPLogin".
    static const QRegularExpression soapActionForm(
        QStringLiteral("^urn:NETGEAR-ROUTER:service:([A-Za-z]+):1#([A-Za-z0-9]+)$"));
    if (request.header("content-type") != "text/xml; charset=utf-8")
        return complain("content type " + QString::fromUtf8(request.header("content-type")));
    const QString sessionID = QString::fromUtf8(request.header("sessionid"));
    if (!sessionIDForm.match(sessionID).hasMatch())
        return complain("SessionID header " + sessionID);
    const auto soapAction = soapActionForm.match(QString::fromUtf8(request.header("soapaction")));
    if (!soapAction.hasMatch())
        return complain("SOAPAction " + QString::fromUtf8(request.header("soapaction")));
    const QString service = soapAction.captured(1);
    const QString action = soapAction.captured(2);
    const std::optional<Envelope> envelope = readEnvelope(request.body);
    // The envelope has to repeat what the headers said: action, service and session id. The test
    // for a missing envelope must stand before the ones that look into it.
    if (!request.body.startsWith(declaration) || !envelope || envelope->action != action ||
        envelope->actionNamespace != serviceType(service) || envelope->sessionID != sessionID)
        return complain("envelope of " + action + ": " + QString::fromUtf8(request.body));

    // Each action's service and arguments, in the order the interface declares them.
    static const QMap<QString, QPair<QString, QStringList>> signatures = {
        {"SOAPLogin", {"DeviceConfig", {"Username", "Password"}}},
        {"Authenticate", {"ParentalControl", {"NewUsername", "NewPassword"}}},
        {"SOAPLogout", {"DeviceConfig", {}}},
        {"GetAttachDevice2", {"DeviceInfo", {}}},
        {"GetAttachDevice", {"DeviceInfo", {}}},
        {"GetBlockDeviceEnableStatus", {"DeviceConfig", {}}},
        {"ConfigurationStarted", {"DeviceConfig", {"NewSessionID"}}},
        {"SetBlockDeviceEnable", {"DeviceConfig", {"NewBlockDeviceEnable"}}},
        {"SetBlockDeviceByMAC", {"DeviceConfig", {"NewAllowOrBlock", "NewMACAddress"}}},
        {"ConfigurationFinished", {"DeviceConfig", {"NewStatus"}}},
    };
    // The argument names are compared as a list, so "NewMACAddress" ahead of "NewAllowOrBlock" is
    // a complaint even though both are there.
    const auto signature = signatures.constFind(action);
    if (signature == signatures.constEnd() || signature->first != service ||
        signature->second != envelope->argumentNames)
        return complain(action + " of " + service + " with " + envelope->argumentNames.join(u','));
    if (action == u"ConfigurationStarted" &&
        envelope->arguments.value(QStringLiteral("NewSessionID")) != sessionID)
        return complain("ConfigurationStarted for another session id");

    // Recorded before the session check, so calls answered "401" or with a forced code appear too,
    // for example "5000 SOAPLogin".
    calls.append(QStringLiteral("%1 %2").arg(port).arg(action));
    const bool signingIn = action == u"SOAPLogin" || action == u"Authenticate";
    const auto cookie = request.cookie("sess_id");
    // Signing in is exempt because it creates the session. The test for an empty m_session matters
    // after the session has ended: an empty cookie would otherwise equal it.
    if (!signingIn && (m_session.isEmpty() || !cookie || QString::fromUtf8(*cookie) != m_session))
        return reply(action, service, QStringLiteral("401"));
    // answer() is skipped, so a forced code changes no state: a forced "SOAPLogin" opens no
    // session, and a forced "ConfigurationFinished" leaves the transaction open with its changes
    // still staged.
    if (forcedCodes.contains(action))
        return reply(action, service, forcedCodes[action]);
    // answer() fills this on a successful sign-in; for other calls it stays empty and no cookie is
    // sent.
    QString setCookie;
    HttpResponse response = answer(action, envelope->arguments, &setCookie);
    if (!setCookie.isEmpty())
        response.withCookie("sess_id", setCookie.toUtf8());
    return response;
}

HttpResponse FakeNetgearRouter::answer(const QString& action,
                                       const QMap<QString, QString>& arguments,
                                       QString* setCookie) {
    const auto ok = [&](const QString& service, const QString& payload = {}) {
        return reply(action, service, QStringLiteral("000"), payload);
    };
    const QString config = QStringLiteral("DeviceConfig");
    if (action == u"SOAPLogin" || action == u"Authenticate") {
        const bool login = action == u"SOAPLogin";
        const QString service = login ? config : QStringLiteral("ParentalControl");
        // Checked before the password, so firmware without this action answers "501" even to the
        // right credential, and a client can tell that from a refused sign-in.
        if (!(login ? knowsSOAPLogin : knowsAuthenticate))
            return reply(action, service, QStringLiteral("501"));
        const QString user = arguments.value(login ? "Username" : "NewUsername");
        const QString password = arguments.value(login ? "Password" : "NewPassword");
        // A failed sign-in returns before m_session is touched, so a session already open goes on.
        if (user != m_user || password != m_password)
            return reply(action, service, QStringLiteral("401"));
        // A new sign-in replaces the session, and calls with the earlier cookie then get "401".
        m_session = QString::number(QRandomGenerator::global()->generate64(), 16);
        m_lastSession = m_session;
        *setCookie = m_session;
        return ok(service);
    }
    if (action == u"SOAPLogout") {
        m_session.clear();
        return ok(config);
    }
    if (action == u"GetAttachDevice2") {
        if (oldFormatOnly)
            return reply(action, QStringLiteral("DeviceInfo"), QStringLiteral("501"));
        return ok(QStringLiteral("DeviceInfo"), attachedDevices());
    }
    if (action == u"GetAttachDevice")
        return ok(QStringLiteral("DeviceInfo"), attachDeviceList());
    if (action == u"GetBlockDeviceEnableStatus")
        return ok(config, QStringLiteral("<NewBlockDeviceEnable>%1</NewBlockDeviceEnable>")
                              .arg(blockingEnabled ? 1 : 0));
    if (action == u"ConfigurationStarted") {
        // Starting again while a transaction is open throws away what was staged in it.
        m_transactionOpen = true;
        m_staged.clear();
        m_stagedEnable = false;
        return ok(config);
    }
    // The actions answered above need no transaction. The signature table leaves just the two Set
    // actions and "ConfigurationFinished" to get this far.
    if (!m_transactionOpen) {
        complaints.append(action + " outside a configuration transaction");
        return reply(action, config, QStringLiteral("501"));
    }
    if (action == u"SetBlockDeviceEnable") {
        m_stagedEnable = arguments.value(QStringLiteral("NewBlockDeviceEnable")) == u"1";
        return ok(config);
    }
    if (action == u"SetBlockDeviceByMAC") {
        // The refusal comes before anything is staged and leaves the transaction open, so earlier
        // changes can still be finished.
        if (!changeRefusal.isEmpty())
            return reply(action, config, changeRefusal);
        const QString mac = arguments.value(QStringLiteral("NewMACAddress"));
        const QString allowOrBlock = arguments.value(QStringLiteral("NewAllowOrBlock"));
        // `blocked` is matched against device MACs as exact text, so a lower-case MAC is noted,
        // answered "002" and not staged.
        if (mac != mac.toUpper() || (allowOrBlock != u"Block" && allowOrBlock != u"Allow")) {
            complaints.append("SetBlockDeviceByMAC " + allowOrBlock + ' ' + mac);
            return reply(action, config, QStringLiteral("002"));
        }
        // A later change for the same MAC replaces the earlier one: "Block" followed by "Allow"
        // stages false, and finishing removes the mark.
        m_staged.insert(mac, allowOrBlock == u"Block");
        return ok(config);
    }
    // ConfigurationFinished
    if (arguments.value(QStringLiteral("NewStatus")) != u"ChangesApplied")
        complaints.append("ConfigurationFinished with " + arguments.value("NewStatus"));
    // An unexpected NewStatus is noted above but does not hold back the staged changes.
    m_transactionOpen = false;
    // A transaction that stages no enabling leaves blocking on if it was on before.
    blockingEnabled = blockingEnabled || m_stagedEnable;
    // MACs are not looked up in `devices`, so a device that is away can be blocked as well.
    // Allowing one that has no mark changes nothing.
    for (auto it = m_staged.cbegin(); it != m_staged.cend(); ++it) {
        if (it.value())
            blocked.insert(it.key());
        else
            blocked.remove(it.key());
    }
    return ok(config);
}

// Each text is escaped on its own here, because the tags around it must stay markup. The mark
// comes from `blocked`, so staged changes do not show yet.
QString FakeNetgearRouter::attachedDevices() const {
    QString list;
    for (const FakeNetgearDevice& device : devices)
        list += QStringLiteral(
                    "<Device><IP>%1</IP><Name>%2</Name><MAC>%3</MAC>"
                    "<ConnectionType>%4</ConnectionType><Linkspeed>0</Linkspeed>"
                    "<AllowOrBlock>%5</AllowOrBlock></Device>")
                    .arg(escaped(device.ip), escaped(device.name), escaped(device.mac),
                         escaped(device.connectionType),
                         blocked.contains(device.mac) ? QStringLiteral("Block")
                                                      : QStringLiteral("Allow"));
    return QStringLiteral("<NewAttachDevice>%1</NewAttachDevice>").arg(list);
}

// Builds the older format as one text: the number of devices, then for each an "@" and its fields
// split by ";", as in "2@1;ip;name;mac;wired@2;ip;name;mac;5GHz". It carries no block mark. The
// joined text holds no tags, so it is escaped once as a whole.
QString FakeNetgearRouter::attachDeviceList() const {
    QString list = QString::number(devices.size());
    int index = 1;
    // The first arg() fills the index, counted from 1; the second fills the four places that
    // remain, in one pass.
    for (const FakeNetgearDevice& device : devices)
        list += QStringLiteral("@%1;%2;%3;%4;%5")
                    .arg(index++)
                    .arg(device.ip, device.name, device.mac, device.connectionType);
    return QStringLiteral("<NewAttachDevice>%1</NewAttachDevice>").arg(escaped(list));
}

}  // namespace velmora::test
