#include "model/devicejson.h"

#include "model/isodate.h"
#include "model/jsonreader.h"

#include <QJsonArray>
#include <QJsonDocument>


namespace velmora {

namespace {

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

void writeConnectionSession(JsonWriter& writer, const ConnectionSession& session) {
    writer.beginObject();
    writer.key(u"start");
    writer.value(formatISO8601(session.start));
    if (session.end) {
        writer.key(u"end");
        writer.value(formatISO8601(*session.end));
    }
    writer.endObject();
}

bool writeRouterDeviceUsage(JsonWriter& writer, const RouterDeviceUsage& usage) {
    writer.beginObject();
    if (usage.downloadRate) {
        writer.key(u"downloadRate");
        if (!writer.value(*usage.downloadRate))
            return false;
    }
    if (usage.uploadRate) {
        writer.key(u"uploadRate");
        if (!writer.value(*usage.uploadRate))
            return false;
    }
    if (usage.downloaded) {
        writer.key(u"downloaded");
        writer.value(*usage.downloaded);
    }
    if (usage.uploaded) {
        writer.key(u"uploaded");
        writer.value(*usage.uploaded);
    }
    writer.endObject();
    return true;
}

bool writeDevice(JsonWriter& writer, const Device& device) {
    auto text = [&](QStringView key, const QString& value) {
        writer.key(key);
        writer.value(value);
    };
    auto optionalText = [&](QStringView key, const std::optional<QString>& value) {
        if (value)
            text(key, *value);
    };

    writer.beginObject();
    text(u"mac", device.mac);
    text(u"ip", device.ip);
    optionalText(u"hostname", device.hostname);
    optionalText(u"bonjourName", device.bonjourName);
    optionalText(u"bonjourHost", device.bonjourHost);
    optionalText(u"netbiosName", device.netbiosName);
    optionalText(u"routerName", device.routerName);
    optionalText(u"routerLink", device.routerLink);
    if (device.routerUsage) {
        writer.key(u"routerUsage");
        if (!writeRouterDeviceUsage(writer, *device.routerUsage))
            return false;
    }
    optionalText(u"model", device.model);
    writer.key(u"services");
    writer.beginArray();
    for (const QString& service : device.services)
        writer.value(service);
    writer.endArray();
    optionalText(u"vendor", device.vendor);
    optionalText(u"customName", device.customName);
    if (device.kindOverride)
        text(u"kindOverride", rawValue(*device.kindOverride));
    text(u"firstSeen", formatISO8601(device.firstSeen));
    text(u"lastSeen", formatISO8601(device.lastSeen));
    writer.key(u"sessions");
    writer.beginArray();
    for (const ConnectionSession& session : device.sessions)
        writeConnectionSession(writer, session);
    writer.endArray();
    writer.key(u"missedScans");
    writer.value(device.missedScans);
    if (device.lastNameLookup)
        text(u"lastNameLookup", formatISO8601(*device.lastNameLookup));
    writer.key(u"isThisMac");
    writer.value(device.isThisMac);
    writer.key(u"isGateway");
    writer.value(device.isGateway);
    writer.endObject();
    return true;
}

QJsonObject encodeConnectionSession(const ConnectionSession& session) {
    JsonWriter writer;
    writeConnectionSession(writer, session);
    return QJsonDocument::fromJson(writer.bytes()).object();
}

std::optional<QJsonObject> encodeRouterDeviceUsage(const RouterDeviceUsage& usage) {
    JsonWriter writer;
    if (!writeRouterDeviceUsage(writer, usage))
        return std::nullopt;
    return QJsonDocument::fromJson(writer.bytes()).object();
}

std::optional<QJsonObject> encodeDevice(const Device& device) {
    JsonWriter writer;
    if (!writeDevice(writer, device))
        return std::nullopt;
    return QJsonDocument::fromJson(writer.bytes()).object();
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
