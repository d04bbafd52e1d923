#include "model/devicejson.h"

#include "model/isodate.h"
#include "model/jsonreader.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

QJsonValue unsignedValue(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(static_cast<double>(value));
}

void insertOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value) {
    if (value)
        object.insert(key, *value);
}

std::optional<ConnectionSession> readSession(const QJsonValue& value, const QString& context,
                                             JsonReader& parent) {
    JsonReader reader(value, context);
    ConnectionSession session{reader.date(QStringLiteral("start")),
                              reader.optionalDate(QStringLiteral("end"))};
    if (!parent.adopt(reader))
        return std::nullopt;
    return session;
}

std::optional<RouterDeviceUsage> readUsage(const QJsonValue& value, const QString& context,
                                           JsonReader& parent) {
    JsonReader reader(value, context);
    RouterDeviceUsage usage{reader.optionalDouble(QStringLiteral("downloadRate")),
                            reader.optionalDouble(QStringLiteral("uploadRate")),
                            reader.optionalUnsigned(QStringLiteral("downloaded")),
                            reader.optionalUnsigned(QStringLiteral("uploaded"))};
    if (!parent.adopt(reader))
        return std::nullopt;
    return usage;
}

template <typename T>
std::optional<T> finish(const JsonReader& reader, std::optional<T> result, QString* error) {
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return result;
}

}  // namespace

QJsonObject encodeConnectionSession(const ConnectionSession& session) {
    QJsonObject object{{QStringLiteral("start"), formatISO8601(session.start)}};
    if (session.end)
        object.insert(QStringLiteral("end"), formatISO8601(*session.end));
    return object;
}

std::optional<QJsonObject> encodeRouterDeviceUsage(const RouterDeviceUsage& usage) {
    QJsonObject object;
    for (const auto& [key, rate] : {std::pair{QStringLiteral("downloadRate"), usage.downloadRate},
                                    std::pair{QStringLiteral("uploadRate"), usage.uploadRate}}) {
        if (!rate)
            continue;
        if (!std::isfinite(*rate))
            return std::nullopt;
        object.insert(key, *rate);
    }
    if (usage.downloaded)
        object.insert(QStringLiteral("downloaded"), unsignedValue(*usage.downloaded));
    if (usage.uploaded)
        object.insert(QStringLiteral("uploaded"), unsignedValue(*usage.uploaded));
    return object;
}

std::optional<QJsonObject> encodeDevice(const Device& device) {
    QJsonArray sessions;
    for (const ConnectionSession& session : device.sessions)
        sessions.append(encodeConnectionSession(session));

    QJsonObject object{
        {QStringLiteral("mac"), device.mac},
        {QStringLiteral("ip"), device.ip},
        {QStringLiteral("services"), QJsonArray::fromStringList(device.services)},
        {QStringLiteral("firstSeen"), formatISO8601(device.firstSeen)},
        {QStringLiteral("lastSeen"), formatISO8601(device.lastSeen)},
        {QStringLiteral("sessions"), sessions},
        {QStringLiteral("missedScans"), static_cast<qint64>(device.missedScans)},
        {QStringLiteral("isThisMac"), device.isThisMac},
        {QStringLiteral("isGateway"), device.isGateway},
    };
    insertOptional(object, QStringLiteral("hostname"), device.hostname);
    insertOptional(object, QStringLiteral("bonjourName"), device.bonjourName);
    insertOptional(object, QStringLiteral("bonjourHost"), device.bonjourHost);
    insertOptional(object, QStringLiteral("netbiosName"), device.netbiosName);
    insertOptional(object, QStringLiteral("routerName"), device.routerName);
    insertOptional(object, QStringLiteral("routerLink"), device.routerLink);
    insertOptional(object, QStringLiteral("model"), device.model);
    insertOptional(object, QStringLiteral("vendor"), device.vendor);
    insertOptional(object, QStringLiteral("customName"), device.customName);
    if (device.routerUsage) {
        const auto usage = encodeRouterDeviceUsage(*device.routerUsage);
        if (!usage)
            return std::nullopt;
        object.insert(QStringLiteral("routerUsage"), *usage);
    }
    if (device.kindOverride)
        object.insert(QStringLiteral("kindOverride"), rawValue(*device.kindOverride));
    if (device.lastNameLookup)
        object.insert(QStringLiteral("lastNameLookup"), formatISO8601(*device.lastNameLookup));
    return object;
}

std::optional<ConnectionSession> decodeConnectionSession(const QJsonValue& value, QString* error) {
    JsonReader parent(QJsonObject(), QStringLiteral("session"));
    auto session = readSession(value, QStringLiteral("session"), parent);
    return finish(parent, std::move(session), error);
}

std::optional<RouterDeviceUsage> decodeRouterDeviceUsage(const QJsonValue& value, QString* error) {
    JsonReader parent(QJsonObject(), QStringLiteral("routerUsage"));
    auto usage = readUsage(value, QStringLiteral("routerUsage"), parent);
    return finish(parent, std::move(usage), error);
}

std::optional<Device> decodeDevice(const QJsonValue& value, QString* error) {
    JsonReader reader(value, QStringLiteral("device"));
    Device device;
    device.mac = reader.string(QStringLiteral("mac"));
    device.ip = reader.string(QStringLiteral("ip"));
    device.hostname = reader.optionalString(QStringLiteral("hostname"));
    device.bonjourName = reader.optionalString(QStringLiteral("bonjourName"));
    device.bonjourHost = reader.optionalString(QStringLiteral("bonjourHost"));
    device.netbiosName = reader.optionalString(QStringLiteral("netbiosName"));
    device.routerName = reader.optionalString(QStringLiteral("routerName"));
    device.routerLink = reader.optionalString(QStringLiteral("routerLink"));
    if (const auto usage = reader.optionalObject(QStringLiteral("routerUsage")))
        device.routerUsage = readUsage(*usage, QStringLiteral("device.routerUsage"), reader);
    device.model = reader.optionalString(QStringLiteral("model"));
    for (const QJsonValue& service : reader.array(QStringLiteral("services"))) {
        if (!service.isString()) {
            reader.fail(QStringLiteral("services"), QStringLiteral("expected strings"));
            break;
        }
        device.services.append(service.toString());
    }
    device.vendor = reader.optionalString(QStringLiteral("vendor"));
    device.customName = reader.optionalString(QStringLiteral("customName"));
    if (const auto kind = reader.optionalString(QStringLiteral("kindOverride"))) {
        device.kindOverride = deviceKindFromRawValue(*kind);
        if (!device.kindOverride)
            reader.fail(QStringLiteral("kindOverride"), QStringLiteral("unknown kind ") + *kind);
    }
    device.firstSeen = reader.date(QStringLiteral("firstSeen"));
    device.lastSeen = reader.date(QStringLiteral("lastSeen"));
    const QJsonArray sessions = reader.array(QStringLiteral("sessions"));
    device.sessions.reserve(sessions.size());
    for (const QJsonValue& item : sessions) {
        const auto session = readSession(item, QStringLiteral("device.sessions[]"), reader);
        if (!session)
            break;
        device.sessions.append(*session);
    }
    device.missedScans = reader.integer(QStringLiteral("missedScans"));
    device.lastNameLookup = reader.optionalDate(QStringLiteral("lastNameLookup"));
    device.isThisMac = reader.boolean(QStringLiteral("isThisMac"));
    device.isGateway = reader.boolean(QStringLiteral("isGateway"));
    return finish(reader, std::optional<Device>(std::move(device)), error);
}

}  // namespace velmora
