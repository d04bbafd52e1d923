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

// The host filter's fault for an address no host of the box's list holds. The box answers it
// also where it keeps a bar: the bar stays, and bars whoever gets the address next.
constexpr const char* noSuchEntryError = "714";

RouterError noAddressError() {
    return RouterError::unexpected(QStringLiteral(
        "The FRITZ!Box doesn't show an address for this device right now, so it can't be "
        "changed."));
}

// The reply's body; throws the box's refusal for any status but 200.
QString judgedReply(const QString& action, const RouterHTTP::Response& reply) {
    if (reply.status == 200)
        return reply.body;
    if (reply.status == 401)
        throw RouterError::wrongPassword();
    const QString description =
        firstXMLValue(QStringLiteral("errorDescription"), reply.body)
            .value_or(QStringLiteral("HTTP ") + QString::number(reply.status));
    throw RouterError::unexpected(QStringLiteral("The FRITZ!Box refused ") + action +
                                  QStringLiteral(": ") + description + u'.');
}

// A bar to lift stands on an address no host of the box's list holds: the sentence names that
// address, since the device itself may well be listed elsewhere.
RouterError noDeviceAtError(const QString& address) {
    return RouterError::unexpected(QStringLiteral("The FRITZ!Box doesn't show any device at ") +
                                   address +
                                   QStringLiteral(", where this device's block stands, so that "
                                                  "block can't be lifted right now."));
}

// An earlier bar of a device the box lists elsewhere now stands on an address no host holds.
RouterError earlierAddressError(const QString& address) {
    return RouterError::unexpected(
        QStringLiteral("The FRITZ!Box doesn't show any device at ") + address +
        QStringLiteral(", where this device's earlier block stands, so that block can't be lifted "
                       "and the device wasn't blocked at its new address."));
}

// Whether a GetWANAccessByIP reply says the address is barred.
bool disallowedIn(const QString& reply) {
    const std::optional<QString> disallow = firstXMLValue(QStringLiteral("NewDisallow"), reply);
    // Counting a silent answer as "allowed" would lift the device's block record.
    if (!disallow)
        throw RouterError::unexpected(
            QStringLiteral("The FRITZ!Box didn't say whether a device may use the internet."));
    return *disallow == QLatin1String("1");
}

// The address the host list shows for the active device with `mac`.
std::optional<QString> currentAddress(const QList<RouterClient>& clients, const QString& mac) {
    for (const RouterClient& client : clients)
        if (client.mac == mac)
            return client.ip;
    return std::nullopt;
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

QCoro::Task<RouterHTTP::Response> FritzBoxRouter::soapExchange(QString controlPath,
                                                               QString service, QString action,
                                                               SOAPArguments arguments) {
    RouterRequest call =
        RouterRequest::post(QStringLiteral("/upnp/control/") + controlPath)
            .data(soapEnvelope(service, action, arguments).toUtf8(),
                  QStringLiteral("text/xml; charset=\"utf-8\""))
            .header(QStringLiteral("SOAPAction"), serviceType(service) + u'#' + action)
            .timeout(callTimeout);
    const RouterHTTP::Response reply = co_await m_http->request(std::move(call));
    co_return reply;
}

QCoro::Task<QString> FritzBoxRouter::soapCall(QString controlPath, QString service, QString action,
                                              SOAPArguments arguments) {
    const RouterHTTP::Response reply =
        co_await soapExchange(controlPath, service, action, std::move(arguments));
    co_return judgedReply(action, reply);
}

QCoro::Task<std::optional<QString>> FritzBoxRouter::hostFilterCall(
    QString action, QString address, std::optional<QString> disallow) {
    SOAPArguments arguments{{QStringLiteral("NewIPv4Address"), address}};
    if (disallow)
        arguments.append({QStringLiteral("NewDisallow"), *disallow});
    const RouterHTTP::Response reply =
        co_await soapExchange(hostFilterPath, hostFilterService, action, std::move(arguments));
    if (reply.status != 200 && firstXMLValue(QStringLiteral("errorCode"), reply.body) ==
                                   QLatin1String(noSuchEntryError))
        co_return std::nullopt;
    co_return judgedReply(action, reply);
}

QCoro::Task<std::optional<bool>> FritzBoxRouter::addressBarred(QString address) {
    const std::optional<QString> reply =
        co_await hostFilterCall(QStringLiteral("GetWANAccessByIP"), address, std::nullopt);
    if (!reply)
        co_return std::nullopt;
    co_return disallowedIn(*reply);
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
        if (disallowedIn(reply))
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
    if (const std::optional<QString> address = currentAddress(parseHostList(hostList), mac))
        co_return *address;
    throw noAddressError();
}

QCoro::Task<> FritzBoxRouter::setInternetBarred(QString address, bool barred) {
    const SOAPArguments arguments{
        {QStringLiteral("NewIPv4Address"), address},
        {QStringLiteral("NewDisallow"), barred ? QStringLiteral("1") : QStringLiteral("0")}};
    co_await soapCall(hostFilterPath, hostFilterService, QStringLiteral("DisallowWANAccessByIP"),
                      arguments);
}

QCoro::Task<std::optional<QString>> FritzBoxRouter::addressToBlock(QString mac) {
    m_plannedBlock.reset();
    const QString address = co_await ipAddress(mac);
    m_plannedBlock = std::pair(mac, address);
    co_return std::optional<QString>(address);
}

QCoro::Task<> FritzBoxRouter::block(QString mac, QString) {
    m_blockedAddress.reset();
    QString address;
    // The address the caller has recorded is the one the rule is made for.
    if (m_plannedBlock && m_plannedBlock->first == mac)
        address = m_plannedBlock->second;
    else
        address = co_await ipAddress(mac);
    m_plannedBlock.reset();
    // Named before the request goes out: a box that bars the address and then fails its answer
    // holds the rule all the same.
    m_blockedAddress = address;
    co_await setInternetBarred(address, true);
}

QCoro::Task<> FritzBoxRouter::unblock(QString mac) {
    const QString address = co_await ipAddress(mac);
    co_await setInternetBarred(address, false);
}

QCoro::Task<> FritzBoxRouter::releaseAddress(QString address) {
    const std::optional<QString> released = co_await hostFilterCall(
        QStringLiteral("DisallowWANAccessByIP"), address, QStringLiteral("0"));
    if (!released)
        throw noAddressError();
}

QCoro::Task<> FritzBoxRouter::unblockAt(QString mac, QString address) {
    // Before a renewed block of a device the box lists at another address now: the address that
    // cannot be released is the earlier one, not the device's.
    const bool renewsElsewhere =
        m_plannedBlock && m_plannedBlock->first == mac && m_plannedBlock->second != address;
    try {
        QCoro::Task<> lift = liftBarAt(address);
        co_await std::move(lift);
    } catch (const RouterError& error) {
        if (error != noAddressError())
            throw;
        if (renewsElsewhere)
            throw earlierAddressError(address);
        throw noDeviceAtError(address);
    }
}

QCoro::Task<> FritzBoxRouter::liftBarAt(QString address) {
    // Only the address the block was made for: the device may hold another one now, which the
    // box's owner may have barred by hand.
    QCoro::Task<> release = releaseAddress(address);
    const std::optional<RouterError> lostReply = co_await replyMayBeLost(std::move(release));
    // The host list cannot tell: it shows a departed device nowhere, or one that moved at an
    // address that was never barred.
    const std::optional<bool> barred = co_await addressBarred(address);
    if (barred == false)
        co_return;
    if (barred && lostReply)
        throw *lostReply;
    if (!barred)
        throw noAddressError();
    throw RouterError::unexpected(
        QStringLiteral("The FRITZ!Box still keeps this device's address from the internet."));
}

}  // namespace velmora
