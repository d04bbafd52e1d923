/*
 * Turns the router's device list and status reply into clients, blocked MACs and the internet
 * link, and changes the block of a device. deviceList is the required read behind both snapshot
 * and blockedMACs and throws when the list is unusable; the status reply only adds traffic figures
 * and may fail. usageByMAC indexes those figures by normalized MAC so that parseDevice can join
 * them to the devices. block and unblock both go through setMacFilter, which differs only in the
 * wan flag.
 */
#include "router/drivers/xiaomirouter.h"

#include "model/addresses.h"
#include "router/drivers/xiaomiprotocol.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

namespace velmora {

namespace {

const QString deviceListName = QStringLiteral("misystem/devicelist");

std::optional<QString> textOf(const QJsonObject& object, const char* member) {
    return jsonString(object.value(QLatin1String(member)));
}

// Both replies are read through this, so the usage table and the device list meet on the same
// normalized form of a MAC.
std::optional<QString> macOf(const QJsonObject& object) {
    const std::optional<QString> text = textOf(object, "mac");
    return text ? normalizeMAC(*text) : std::nullopt;
}

// Accepts the flag as a boolean, number or text: true, 1 and "1" are online, while false, 0, "0"
// and an empty text are not. A missing or null value counts as offline.
bool isOnline(const QJsonValue& online) {
    if (online.isBool())
        return online.toBool();
    if (online.isDouble())
        return online.toDouble() != 0;
    if (online.isString())
        return !online.toString().isEmpty() && online.toString() != u"0";
    return false;
}

// Other types, including the "0" that parseDevice puts in for a missing one, are taken as a cable
// connection.
QString bandLabel(const QString& type) {
    if (type == u"1")
        return QStringLiteral("Wi-Fi 2.4GHz");
    if (type == u"2")
        return QStringLiteral("Wi-Fi 5GHz");
    if (type == u"3")
        return QStringLiteral("Guest Wi-Fi");
    return QStringLiteral("LAN");
}

QHash<QString, RouterDeviceUsage> usageByMAC(const QJsonObject& status) {
    QHash<QString, RouterDeviceUsage> table;
    for (const QJsonObject& entry : jsonObjects(status.value(QStringLiteral("dev")))) {
        const QJsonValue macValue = entry.value(QStringLiteral("mac"));
        // Checked on the raw value, since jsonString would also turn a flag into text.
        if (!macValue.isString() && !macValue.isDouble())
            continue;
        const std::optional<QString> mac = macOf(entry);
        if (!mac)
            continue;
        // Rates may have a fraction and go through rateValue, while the totals below are read by
        // counterValue. A member that can't be read leaves only its own field empty.
        const auto rate = [&](const char* member) {
            const std::optional<QString> text = textOf(entry, member);
            return text ? xiaomi::rateValue(*text) : std::nullopt;
        };
        const auto counter = [&](const char* member) {
            const std::optional<QString> text = textOf(entry, member);
            return text ? counterValue(*text) : std::nullopt;
        };
        // insert() replaces an earlier entry, so when a MAC appears twice the last figures count.
        table.insert(*mac, RouterDeviceUsage{rate("downspeed"), rate("upspeed"),
                                             counter("download"), counter("upload")});
    }
    return table;
}

// `opening`, then ": " and the reply's "msg" when it has one, then ".".
RouterError failureSentence(const QString& opening, const QJsonObject& reply) {
    const std::optional<QString> message = textOf(reply, "msg");
    return RouterError::unexpected(opening +
                                   (message ? QStringLiteral(": ") + *message : QString()) + u'.');
}

}  // namespace

std::optional<RouterClient> XiaomiRouter::parseDevice(
    const QJsonObject& entry, const QHash<QString, RouterDeviceUsage>& usageByMAC) {
    const std::optional<QString> mac = macOf(entry);
    if (!mac)
        return std::nullopt;
    // With no usable address list this is empty, and the device is then kept, without an IP.
    const QList<QJsonObject> addresses = jsonObjects(entry.value(QStringLiteral("ip")));
    // A device is dropped only when it has addresses and none is online: flags "0" and "1" keep
    // it, "0" and "0" drop it.
    if (!addresses.isEmpty() &&
        std::none_of(addresses.begin(), addresses.end(), [](const QJsonObject& address) {
            return isOnline(address.value(QStringLiteral("online")));
        }))
        return std::nullopt;

    RouterClient client;
    client.mac = *mac;
    if (!addresses.isEmpty())
        client.ip = textOf(addresses.first(), "ip");
    client.linkID = bandLabel(textOf(entry, "type").value_or(QStringLiteral("0")));
    client.hostName = textOf(entry, "name");
    // The second name is tried only when the first can't be read as text.
    if (!client.hostName)
        client.hostName = textOf(entry, "oname");
    client.hostName = boundedName(std::move(client.hostName));
    // Here usageByMAC is the parameter, which hides the function of that name. A device missing
    // from the table keeps its usage unset, which is different from zero traffic.
    if (const auto usage = usageByMAC.constFind(*mac); usage != usageByMAC.cend())
        client.usage = *usage;
    return client;
}

QList<RouterClient> XiaomiRouter::deviceTraffic(const QJsonObject& deviceList,
                                                const QJsonObject& status) {
    // Built once for the whole list. An empty status gives an empty table, so the devices are
    // still listed, just without usage.
    const QHash<QString, RouterDeviceUsage> usage = usageByMAC(status);
    QList<RouterClient> clients;
    for (const QJsonObject& entry : jsonObjects(deviceList.value(QStringLiteral("list"))))
        if (std::optional<RouterClient> client = parseDevice(entry, usage))
            clients.append(std::move(*client));
    return clients;
}

// Goes over the raw entries instead of parseDevice's clients, so a blocked device that is offline
// is still reported.
QSet<QString> XiaomiRouter::blockedFromDeviceList(const QJsonObject& deviceList) {
    QSet<QString> blocked;
    for (const QJsonObject& entry : jsonObjects(deviceList.value(QStringLiteral("list")))) {
        const QJsonValue authority = entry.value(QStringLiteral("authority"));
        // Only the text "0" under "wan" means blocked, the same value that block sends. An entry
        // without "authority" or "wan" counts as not blocked.
        if (!authority.isObject() || textOf(authority.toObject(), "wan") != QStringLiteral("0"))
            continue;
        if (const std::optional<QString> mac = macOf(entry))
            blocked.insert(*mac);
    }
    return blocked;
}

QList<RouterLink> XiaomiRouter::internetLink(const QJsonObject& status) {
    const QJsonValue wan = status.value(QStringLiteral("wan"));
    if (!wan.isObject())
        return {};
    const auto counter = [&](const char* member) {
        const std::optional<QString> text = textOf(wan.toObject(), member);
        return text ? counterValue(*text) : std::nullopt;
    };
    const std::optional<std::uint64_t> download = counter("download");
    const std::optional<std::uint64_t> upload = counter("upload");
    // A link needs both totals. With only one readable, no link is returned, rather than one with
    // an invented zero.
    if (!download || !upload)
        return {};
    return {RouterLink{QStringLiteral("WAN"), QStringLiteral("Internet connection (all devices)"),
                       false, *download, *upload}};
}

// Read as it stands, a reply without "list" (the router's error object), or with a list that
// holds anything but devices, would say that nobody is blocked, and the monitor would drop the
// records of blocks that are still in force.
QCoro::Task<QJsonObject> XiaomiRouter::deviceList() {
    QJsonObject reply = co_await apiGet(deviceListName);
    if (!isArrayOfObjects(reply.value(QStringLiteral("list"))))
        throw failureSentence(QStringLiteral("The Xiaomi router didn't send its device list"),
                              reply);
    co_return reply;
}

QCoro::Task<RouterSnapshot> XiaomiRouter::snapshot() {
    RouterSnapshot snapshot;
    snapshot.takenAt = m_clock.now();
    // Outside the try block on purpose: without the device list there is no snapshot, and the
    // error goes to the caller.
    const QJsonObject devices = co_await deviceList();
    // Stays an empty object when the status read fails, from which deviceTraffic gets no usage and
    // internetLink no link.
    QJsonObject status;
    try {
        status = co_await apiGet(QStringLiteral("misystem/status"));
    } catch (const RouterError&) {
        // Without traffic the devices and blocks are still worth showing.
    }
    snapshot.clients = deviceTraffic(devices, status);
    // Taken from the same reply as the clients, so both describe one moment and no second list
    // request is needed.
    snapshot.blocked = blockedFromDeviceList(devices);
    snapshot.links = internetLink(status);
    co_return snapshot;
}

QCoro::Task<QSet<QString>> XiaomiRouter::blockedMACs() {
    const QJsonObject devices = co_await deviceList();
    co_return blockedFromDeviceList(devices);
}

QCoro::Task<> XiaomiRouter::setMacFilter(QString mac, bool wan) {
    // The flag says whether the device may use the internet, so blocking sends "&wan=0" and
    // unblocking "&wan=1". The MAC goes out in upper case.
    const QString name = QStringLiteral("xqsystem/set_mac_filter?mac=") + mac.toUpper() +
                         QStringLiteral("&wan=") + (wan ? u'1' : u'0');
    const QJsonObject reply = co_await apiGet(name);
    // Only code "0" is success; a reply without a code is treated as a refusal too.
    if (textOf(reply, "code") == QStringLiteral("0"))
        co_return;
    throw failureSentence(QStringLiteral("The Xiaomi router refused the change"), reply);
}

// The unnamed second argument is not used, as the filter request takes only a MAC and the flag.
QCoro::Task<> XiaomiRouter::block(QString mac, QString) {
    co_await setMacFilter(mac, false);
}

QCoro::Task<> XiaomiRouter::unblock(QString mac) {
    co_await setMacFilter(mac, true);
}

}  // namespace velmora
