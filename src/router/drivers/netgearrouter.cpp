/*
 * Talks to a Netgear router through SOAP calls that all pass through netgearSOAP, which wraps an
 * action in an envelope, posts it and reduces the reply to a body and a code. Signing in tries a
 * candidate client per port and stores the accepted one in m_http, which the later calls then use.
 * The client list and the block marks are both read from the attached-device XML by static
 * parsers; an older text format is the fallback for the client list alone. A block change is a
 * sequence of start, change and finish calls. A refusal arrives as a code, and the calling method
 * decides whether it is an error or a reason to try something else.
 */
#include "router/drivers/netgearrouter.h"

#include "model/addresses.h"
#include "router/drivers/singlepage.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <chrono>

namespace velmora {

namespace {

using namespace std::chrono_literals;

// Limits one SOAP call, not a whole operation: a sign-in can make up to four calls, two on each
// port.
constexpr auto callTimeout = 20s;

const QString deviceConfig = QStringLiteral("DeviceConfig");
const QString deviceInfo = QStringLiteral("DeviceInfo");
const SOAPArguments noArguments;

// The same URN must appear in the envelope's M1 namespace and in the SOAPAction header, so both
// are built here; "DeviceInfo" gives "urn:NETGEAR-ROUTER:service:DeviceInfo:1".
QString serviceType(const QString& service) {
    return QStringLiteral("urn:NETGEAR-ROUTER:service:") + service + QStringLiteral(":1");
}

// The codes are compared as text with their leading zeros. A plain HTTP "200", which responseCode
// returns when the body has no ResponseCode, is therefore not a success.
bool isSuccess(const QString& code) {
    return code == QLatin1String("000") || code == QLatin1String("001");
}

// A missing element compares unequal to "1" and so reads as off. blockedMACs has to tell missing
// from off, so it checks that the element is there before it calls this.
bool blockingEnabled(const QString& enableStatusBody) {
    return firstXMLValue(QStringLiteral("NewBlockDeviceEnable"), enableStatusBody) ==
           QStringLiteral("1");
}

// A success code alone is not enough: a reply without a single Device element makes snapshot fall
// back to the older action and makes blockedMACs throw.
bool listsDevices(const NetgearRouter::SOAPReply& reply) {
    return isSuccess(reply.code) && reply.body.contains(QLatin1String("<Device>"));
}

RouterError blockListError(const QString& code) {
    return RouterError::unexpected(
        QStringLiteral("The Netgear router didn't return its block list (code ") + code +
        QStringLiteral(")."));
}

}  // namespace

const QString NetgearRouter::sessionID = QStringLiteral("5B31C0F2E4D97B6C08E1");

// The client given here serves calls until a sign-in replaces it, and its host is the one the
// sign-in candidates are made for.
NetgearRouter::NetgearRouter(std::unique_ptr<RouterHTTP> http, RouterHTTPFactory makeHTTP,
                             Clock& clock)
    : RouterDriver(QStringLiteral("Netgear")),
      m_http(std::move(http)),
      m_makeHTTP(std::move(makeHTTP)),
      m_clock(clock) {}

QString NetgearRouter::soapEnvelope(const QString& service, const QString& action,
                                    const SOAPArguments& arguments) {
    // The action names both the opening and the closing M1 element, and the arguments become the
    // elements between them, in the form soapArgumentElements gives them.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
               "<SOAP-ENV:Envelope "
               "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
               "<SOAP-ENV:Header><SessionID>") +
           sessionID + QStringLiteral("</SessionID></SOAP-ENV:Header><SOAP-ENV:Body><M1:") +
           action + QStringLiteral(" xmlns:M1=\"") + serviceType(service) + QStringLiteral("\">") +
           soapArgumentElements(arguments) + QStringLiteral("</M1:") + action +
           QStringLiteral("></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

QCoro::Task<NetgearRouter::SOAPReply> NetgearRouter::netgearSOAP(QString service, QString action,
                                                                 SOAPArguments arguments) {
    // Uses whichever client is in m_http when the call starts; only the sign-in names another one.
    co_return co_await netgearSOAP(std::move(service), std::move(action), std::move(arguments),
                                   m_http.get());
}

// `client` is borrowed and must outlive the await; signInOnPort ensures this by owning its
// candidate in its own coroutine frame.
QCoro::Task<NetgearRouter::SOAPReply> NetgearRouter::netgearSOAP(QString service, QString action,
                                                                 SOAPArguments arguments,
                                                                 RouterHTTP* client) {
    // The SOAPAction value joins the service URN and the action with "#", as in
    // "urn:NETGEAR-ROUTER:service:DeviceConfig:1#SOAPLogin".
    RouterRequest call =
        RouterRequest::post(QStringLiteral("/soap/server_sa/"))
            .data(soapEnvelope(service, action, arguments).toUtf8(),
                  QStringLiteral("text/xml; charset=utf-8"))
            .header(QStringLiteral("SOAPAction"), serviceType(service) + u'#' + action)
            .header(QStringLiteral("SessionID"), sessionID)
            .timeout(callTimeout);
    const RouterHTTP::Response reply = co_await client->request(std::move(call));
    // An HTTP error status is not thrown here. It ends up in the code, so callers see "401"
    // whether it came from the body or from the status line.
    const SOAPReply result{reply.body, responseCode(reply.body, reply.status)};
    co_return result;
}

QString NetgearRouter::responseCode(const QString& body, int status) {
    // The ResponseCode in the body wins over the HTTP status: a reply with status 200 and
    // ResponseCode 401 gives "401".
    return firstXMLValue(QStringLiteral("ResponseCode"), body).value_or(QString::number(status));
}

// Returns a code instead of throwing on a refusal, so that signInOnPort alone decides what the
// code means.
QCoro::Task<QString> NetgearRouter::signInCode(RouterHTTP* candidate, QString user,
                                               QString password) {
    const SOAPArguments login{{QStringLiteral("Username"), user},
                              {QStringLiteral("Password"), password}};
    const SOAPReply loginReply =
        co_await netgearSOAP(deviceConfig, QStringLiteral("SOAPLogin"), login, candidate);
    // No failure code is final at this point, not even "401": the second action is still tried,
    // and its code is the one that counts.
    if (isSuccess(loginReply.code))
        co_return loginReply.code;
    // Older firmware signs the app in through parental control instead.
    const SOAPArguments authenticate{{QStringLiteral("NewUsername"), user},
                                     {QStringLiteral("NewPassword"), password}};
    const SOAPReply authenticateReply = co_await netgearSOAP(
        QStringLiteral("ParentalControl"), QStringLiteral("Authenticate"), authenticate, candidate);
    co_return authenticateReply.code;
}

QCoro::Task<std::optional<RouterError>> NetgearRouter::signInOnPort(int port, QString user,
                                                                    QString password) {
    // A separate client is used for the attempt, so m_http stays as it was when the port fails.
    // The `false` asks for plain HTTP.
    std::unique_ptr<RouterHTTP> candidate = m_makeHTTP(m_http->host(), false, port);
    QString code;
    try {
        code = co_await signInCode(candidate.get(), user, password);
    } catch (const RouterError& error) {
        if (error.kind() == RouterError::Kind::wrongPassword)
            throw;
        // An unreachable port leaves the other one to try.
        co_return error;
    }
    if (isSuccess(code)) {
        // The former client is destroyed here, so a reference taken from http() must not be kept
        // across a sign-in.
        m_http = std::move(candidate);
        co_return std::nullopt;
    }
    // Thrown rather than returned, which also keeps signIn from going on to the second port.
    if (code == QLatin1String("401"))
        throw RouterError::wrongPassword();
    co_return RouterError::unexpected(QStringLiteral("The Netgear router refused the sign-in (code ") +
                                      code + QStringLiteral(")."));
}

QCoro::Task<> NetgearRouter::signIn(QString user, QString password) {
    // Two awaits written out, not a loop over a static array of ports: g++ 12 at -O2 lost the
    // locals of such a loop's second pass (a crash, or a request to a garbage path).
    std::optional<RouterError> failure = co_await signInOnPort(5000, user, password);
    // The second result overwrites the first, so when both ports fail the caller gets the error of
    // port 80; success there clears the failure of port 5000.
    if (failure)
        failure = co_await signInOnPort(80, user, password);
    if (failure)
        throw *failure;
}

// Signing out is best effort: the reply's code is not looked at, and a RouterError ends here. The
// client stays in m_http.
QCoro::Task<> NetgearRouter::signOut() {
    try {
        co_await netgearSOAP(deviceConfig, QStringLiteral("SOAPLogout"), noArguments);
    } catch (const RouterError&) {
    }
}

// The body as the router gave it, whatever its response code.
QCoro::Task<QString> NetgearRouter::attachedDevicesPage() {
    const SOAPReply reply =
        co_await netgearSOAP(deviceInfo, QStringLiteral("GetAttachDevice2"), noArguments);
    co_return reply.body;
}

QCoro::Task<int> NetgearRouter::saveDiagnosticPages() {
    // Only the new list format is saved; the fallback to the older action exists in snapshot
    // alone.
    return saveSinglePage(QStringLiteral("GetAttachDevice2.xml"), attachedDevicesPage());
}

QCoro::Task<RouterSnapshot> NetgearRouter::snapshot() {
    RouterSnapshot snapshot;
    // The time is taken before the first request, so it marks the start of the reading, not its
    // end.
    snapshot.takenAt = m_clock.now();
    const SOAPReply attached =
        co_await netgearSOAP(deviceInfo, QStringLiteral("GetAttachDevice2"), noArguments);
    if (listsDevices(attached)) {
        snapshot.clients = parseAttachedDevices(attached.body);
    } else {
        // Reached when the newer action fails or lists no device. Here the whole list is one text
        // inside a single element, not an element per device.
        const SOAPReply older =
            co_await netgearSOAP(deviceInfo, QStringLiteral("GetAttachDevice"), noArguments);
        snapshot.clients = parseAttachDeviceList(
            firstXMLValue(QStringLiteral("NewAttachDevice"), older.body).value_or(QString()));
    }
    // A failed block query must not cost the client list. The reset leaves the blocks unknown,
    // which differs from an empty set, meaning that nothing is blocked.
    try {
        snapshot.blocked = co_await blockedMACs();
    } catch (const RouterError&) {
        snapshot.blocked.reset();
    }
    co_return snapshot;
}

QList<RouterClient> NetgearRouter::parseAttachedDevices(const QString& body) {
    QList<RouterClient> clients;
    for (const QString& device : xmlValues(QStringLiteral("Device"), body)) {
        // The MAC is what identifies a client, so an entry whose MAC cannot be normalised is
        // skipped and the rest of the list is kept.
        const std::optional<QString> mac =
            normalizeMAC(firstXMLValue(QStringLiteral("MAC"), device).value_or(QString()));
        if (!mac)
            continue;
        RouterClient client;
        client.mac = *mac;
        const std::optional<QString> name = firstXMLValue(QStringLiteral("Name"), device);
        // "--" and "<unknown>" are placeholders for a missing name. They leave hostName unset so
        // that they are not shown as real names.
        if (name && !name->isEmpty() && *name != QLatin1String("--") &&
            *name != QLatin1String("<unknown>"))
            client.hostName = boundedName(name);
        client.ip = firstXMLValue(QStringLiteral("IP"), device);
        client.linkID =
            linkName(firstXMLValue(QStringLiteral("ConnectionType"), device).value_or(QString()));
        clients.append(client);
    }
    return clients;
}

// Reads records such as "1@1;ip;name;mac;wired": the text before the first "@" is no record, then
// the fields are index, address, name, MAC and, when present, connection type.
QList<RouterClient> NetgearRouter::parseAttachDeviceList(const QString& text) {
    QList<RouterClient> clients;
    const QStringList records = text.split(u'@');
    // Starts at 1 to pass over the text before the first "@". A text without any "@" has just that
    // one piece and gives no clients.
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QStringList fields = records[i].split(u';');
        // The MAC is the fourth field, so a shorter record cannot identify a client; the fifth
        // field is optional and checked below.
        if (fields.size() < 4)
            continue;
        const std::optional<QString> mac = normalizeMAC(fields[3]);
        if (!mac)
            continue;
        RouterClient client;
        client.mac = *mac;
        if (!fields[1].isEmpty())
            client.ip = fields[1];
        if (!fields[2].isEmpty() && fields[2] != QLatin1String("<unknown>"))
            client.hostName = boundedName(fields[2]);
        client.linkID = linkName(fields.size() > 4 ? fields[4] : QString());
        clients.append(client);
    }
    return clients;
}

// The order of the tests decides: wired first, then any "5", then "2.4". So "5G" becomes "Wi-Fi
// 5GHz", "wireless" matches none and is returned as it stands, and an empty type becomes "LAN".
QString NetgearRouter::linkName(const QString& connectionType) {
    const QString lower = connectionType.toLower();
    if (lower.contains(QLatin1String("wired")) || lower.contains(QLatin1String("ethernet")))
        return QStringLiteral("LAN");
    if (lower.contains(u'5'))
        return QStringLiteral("Wi-Fi 5GHz");
    if (lower.contains(QLatin1String("2.4")))
        return QStringLiteral("Wi-Fi 2.4GHz");
    if (!connectionType.isEmpty())
        return connectionType;
    return QStringLiteral("LAN");
}

QSet<QString> NetgearRouter::blockedDevices(const QString& body) {
    QSet<QString> blocked;
    for (const QString& device : xmlValues(QStringLiteral("Device"), body)) {
        // The comparison ignores case, and a device without the AllowOrBlock element counts as not
        // blocked. The marks are only consulted once blockedMACs has seen that blocking is
        // enabled.
        if (firstXMLValue(QStringLiteral("AllowOrBlock"), device).value_or(QString()).toLower() !=
            QLatin1String("block"))
            continue;
        if (const auto mac =
                normalizeMAC(firstXMLValue(QStringLiteral("MAC"), device).value_or(QString())))
            blocked.insert(*mac);
    }
    return blocked;
}

// A reply that is an error code (an ended session answers "401") says nothing about the blocks;
// read as an empty list it would lift every block record, so it fails instead.
QCoro::Task<QSet<QString>> NetgearRouter::blockedMACs() {
    const SOAPReply enableStatus = co_await netgearSOAP(
        deviceConfig, QStringLiteral("GetBlockDeviceEnableStatus"), noArguments);
    if (!isSuccess(enableStatus.code) ||
        !firstXMLValue(QStringLiteral("NewBlockDeviceEnable"), enableStatus.body))
        throw blockListError(enableStatus.code);
    // While device blocking is off on the router, nothing counts as blocked.
    noteBlockListShows(std::nullopt);
    // An empty set is a real answer here, not a failure: the router has said that its blocking is
    // off.
    if (!blockingEnabled(enableStatus.body))
        co_return QSet<QString>();
    const SOAPReply attached =
        co_await netgearSOAP(deviceInfo, QStringLiteral("GetAttachDevice2"), noArguments);
    if (!listsDevices(attached))
        throw blockListError(attached.code);
    // The list holds the attached devices only; a detached one may be blocked all the same.
    QSet<QString> listed;
    // parseAttachedDevices and blockedDevices both normalise the MACs, so the listed and the
    // blocked set can be compared directly.
    for (const RouterClient& client : parseAttachedDevices(attached.body))
        listed.insert(client.mac);
    noteBlockListShows(std::move(listed));
    co_return blockedDevices(attached.body);
}

// The calls go in a fixed order: open the transaction, turn blocking on if needed, change the
// device, close the transaction. Success is judged by the code of the change itself.
QCoro::Task<> NetgearRouter::setBlocked(QString mac, bool blocked) {
    const SOAPArguments start{{QStringLiteral("NewSessionID"), sessionID}};
    co_await netgearSOAP(deviceConfig, QStringLiteral("ConfigurationStarted"), start);
    if (blocked) {
        // A per-device block has no effect while the router's blocking is off, so it is turned on
        // first. Unblocking leaves that switch alone, since other devices may depend on it.
        const SOAPReply enableStatus = co_await netgearSOAP(
            deviceConfig, QStringLiteral("GetBlockDeviceEnableStatus"), noArguments);
        if (!blockingEnabled(enableStatus.body)) {
            const SOAPArguments enable{
                {QStringLiteral("NewBlockDeviceEnable"), QStringLiteral("1")}};
            co_await netgearSOAP(deviceConfig, QStringLiteral("SetBlockDeviceEnable"), enable);
        }
    }
    const SOAPArguments change{{QStringLiteral("NewAllowOrBlock"),
                                blocked ? QStringLiteral("Block") : QStringLiteral("Allow")},
                               {QStringLiteral("NewMACAddress"), mac.toUpper()}};
    const SOAPReply changed =
        co_await netgearSOAP(deviceConfig, QStringLiteral("SetBlockDeviceByMAC"), change);
    // The transaction is closed whatever the change answered.
    const SOAPArguments finish{{QStringLiteral("NewStatus"), QStringLiteral("ChangesApplied")}};
    co_await netgearSOAP(deviceConfig, QStringLiteral("ConfigurationFinished"), finish);
    // Checked only after ConfigurationFinished, because throwing straight after the refused change
    // would leave the transaction open.
    if (!isSuccess(changed.code))
        throw RouterError::unexpected(
            QStringLiteral("The Netgear router refused the change (code ") + changed.code +
            QStringLiteral(")."));
}

QCoro::Task<> NetgearRouter::block(QString mac, QString) {
    co_await setBlocked(mac, true);
}

QCoro::Task<> NetgearRouter::unblock(QString mac) {
    co_await setBlocked(mac, false);
}

}  // namespace velmora
