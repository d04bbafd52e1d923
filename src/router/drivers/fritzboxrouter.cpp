#include "router/drivers/fritzboxrouter.h"

#include "model/addresses.h"
#include "router/drivers/singlepage.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <chrono>

namespace velmora {

namespace {

using namespace std::chrono_literals;

constexpr auto callTimeout = 20s;

const QString hostsPath = QStringLiteral("hosts");
const QString hostsService = QStringLiteral("Hosts");
const QString hostFilterPath = QStringLiteral("x_hostfilter");
const QString hostFilterService = QStringLiteral("X_AVM-DE_HostFilter");
const SOAPArguments noArguments;

QString serviceType(const QString& service) {
    return QStringLiteral("urn:dslforum-org:service:") + service + QStringLiteral(":1");
}

// The element's text when the element is there, even empty; none when it is missing or empty
// and `emptyIsNone`.
std::optional<QString> itemField(const QString& tag, const QString& item, bool emptyIsNone) {
    const std::optional<QString> value = firstXMLValue(tag, item);
    if (emptyIsNone && value && value->isEmpty())
        return std::nullopt;
    return value;
}

QString linkLabel(const std::optional<QString>& interfaceType) {
    if (!interfaceType)
        return QStringLiteral("LAN");
    if (interfaceType->contains(QLatin1String("802.11")))
        return QStringLiteral("Wi-Fi");
    return *interfaceType;
}

}  // namespace

FritzBoxRouter::FritzBoxRouter(std::unique_ptr<RouterHTTP> http, Clock& clock)
    : RouterDriver(QStringLiteral("FRITZ!Box")), m_http(std::move(http)), m_clock(clock) {}

QString FritzBoxRouter::soapEnvelope(const QString& service, const QString& action,
                                     const SOAPArguments& arguments) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
               " s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
               "<s:Body><u:") +
           action + QStringLiteral(" xmlns:u=\"") + serviceType(service) + QStringLiteral("\">") +
           soapArgumentElements(arguments) + QStringLiteral("</u:") + action +
           QStringLiteral("></s:Body></s:Envelope>");
}

QCoro::Task<QString> FritzBoxRouter::soapCall(QString controlPath, QString service, QString action,
                                              SOAPArguments arguments) {
    RouterRequest call =
        RouterRequest::post(QStringLiteral("/upnp/control/") + controlPath)
            .data(soapEnvelope(service, action, arguments).toUtf8(),
                  QStringLiteral("text/xml; charset=\"utf-8\""))
            .header(QStringLiteral("SOAPAction"), serviceType(service) + u'#' + action)
            .timeout(callTimeout);
    const RouterHTTP::Response reply = co_await m_http->request(std::move(call));
    if (reply.status == 200)
        co_return reply.body;
    if (reply.status == 401)
        throw RouterError::wrongPassword();
    const QString description =
        firstXMLValue(QStringLiteral("errorDescription"), reply.body)
            .value_or(QStringLiteral("HTTP ") + QString::number(reply.status));
    throw RouterError::unexpected(QStringLiteral("The FRITZ!Box refused ") + action +
                                  QStringLiteral(": ") + description + u'.');
}

QCoro::Task<> FritzBoxRouter::signIn(QString user, QString password) {
    m_http->setCredential(RouterCredential{user, password});
    co_await soapCall(hostsPath, hostsService, QStringLiteral("GetHostNumberOfEntries"),
                      noArguments);
}

QCoro::Task<> FritzBoxRouter::signOut() {
    m_http->setCredential(std::nullopt);
    co_return;
}

QCoro::Task<QString> FritzBoxRouter::fetchHostList() {
    const QString reply = co_await soapCall(
        hostsPath, hostsService, QStringLiteral("X_AVM-DE_GetHostListPath"), noArguments);
    const std::optional<QString> path =
        firstXMLValue(QStringLiteral("NewX_AVM-DE_HostListPath"), reply);
    const QString noList = QStringLiteral("The FRITZ!Box didn't give its device list.");
    if (!path)
        throw RouterError::unexpected(noList);
    const RouterHTTP::Response list = co_await m_http->get(*path, callTimeout);
    // An error page (the path's session ended) lists nobody; read as a list it would make every
    // block look lifted.
    if (list.status != 200)
        throw RouterError::unexpected(noList);
    co_return list.body;
}

std::optional<RouterClient> FritzBoxRouter::parseHostItem(const QString& item) {
    if (firstXMLValue(QStringLiteral("Active"), item) != QStringLiteral("1"))
        return std::nullopt;
    const std::optional<QString> mac =
        normalizeMAC(firstXMLValue(QStringLiteral("MACAddress"), item).value_or(QString()));
    if (!mac)
        return std::nullopt;
    RouterClient client;
    client.mac = *mac;
    client.ip = itemField(QStringLiteral("IPAddress"), item, true);
    client.hostName = boundedName(itemField(QStringLiteral("HostName"), item, false));
    client.linkID = linkLabel(itemField(QStringLiteral("InterfaceType"), item, true));
    return client;
}

QList<RouterClient> FritzBoxRouter::parseHostList(const QString& document) {
    QList<RouterClient> clients;
    for (const QString& item : xmlValues(QStringLiteral("Item"), document))
        if (std::optional<RouterClient> client = parseHostItem(item))
            clients.append(std::move(*client));
    return clients;
}

QCoro::Task<QSet<QString>> FritzBoxRouter::blockedMACs(QList<RouterClient> clients) {
    QSet<QString> blocked;
    for (const RouterClient& client : clients) {
        if (!client.ip)
            continue;
        const SOAPArguments arguments{{QStringLiteral("NewIPv4Address"), *client.ip}};
        const QString reply = co_await soapCall(hostFilterPath, hostFilterService,
                                                QStringLiteral("GetWANAccessByIP"), arguments);
        const std::optional<QString> disallow = firstXMLValue(QStringLiteral("NewDisallow"), reply);
        // Counting a silent answer as "allowed" would lift the device's block record.
        if (!disallow)
            throw RouterError::unexpected(
                QStringLiteral("The FRITZ!Box didn't say whether a device may use the internet."));
        if (*disallow == QLatin1String("1"))
            blocked.insert(client.mac);
    }
    co_return blocked;
}

QCoro::Task<int> FritzBoxRouter::saveDiagnosticPages() {
    return saveSinglePage(QStringLiteral("hostlist.xml"), fetchHostList());
}

QCoro::Task<RouterSnapshot> FritzBoxRouter::snapshot() {
    RouterSnapshot snapshot;
    snapshot.takenAt = m_clock.now();
    const QString hostList = co_await fetchHostList();
    snapshot.clients = parseHostList(hostList);
    try {
        snapshot.blocked = co_await blockedMACs(snapshot.clients);
    } catch (const RouterError&) {
        snapshot.blocked.reset();
    }
    co_return snapshot;
}

QCoro::Task<QSet<QString>> FritzBoxRouter::blockedMACs() {
    const QString hostList = co_await fetchHostList();
    const QList<RouterClient> clients = parseHostList(hostList);
    // Only the active hosts with an address are asked about; of any other device the list says
    // nothing.
    QSet<QString> asked;
    for (const RouterClient& client : clients)
        if (client.ip)
            asked.insert(client.mac);
    noteBlockListShows(std::move(asked));
    co_return co_await blockedMACs(clients);
}

QCoro::Task<QString> FritzBoxRouter::ipAddress(QString mac) {
    const QString hostList = co_await fetchHostList();
    for (const RouterClient& client : parseHostList(hostList)) {
        if (client.mac != mac)
            continue;
        if (client.ip)
            co_return *client.ip;
        break;
    }
    throw RouterError::unexpected(QStringLiteral(
        "The FRITZ!Box doesn't show an address for this device right now, so it can't be "
        "changed."));
}

QCoro::Task<> FritzBoxRouter::setInternetBarred(QString mac, bool barred) {
    const QString address = co_await ipAddress(mac);
    const SOAPArguments arguments{
        {QStringLiteral("NewIPv4Address"), address},
        {QStringLiteral("NewDisallow"), barred ? QStringLiteral("1") : QStringLiteral("0")}};
    co_await soapCall(hostFilterPath, hostFilterService, QStringLiteral("DisallowWANAccessByIP"),
                      arguments);
}

QCoro::Task<> FritzBoxRouter::block(QString mac, QString) {
    co_await setInternetBarred(mac, true);
}

QCoro::Task<> FritzBoxRouter::unblock(QString mac) {
    co_await setInternetBarred(mac, false);
}

}  // namespace velmora
