/*
 * Turns device records into JSON and back, with one set of write and read functions behind each
 * form. The write functions emit text piece by piece; the encode functions run them on a fresh
 * writer and parse the bytes into a QJsonObject. Decoding goes the other way: a QJsonValue becomes
 * text again and passes through the read functions, and readDevice can also take a record straight
 * out of a larger document. Errors gather in the JsonReader, whose state decides whether a decoded
 * value counts.
 */
#include "model/devicejson.h"

#include "model/jsonreader.h"

#include <QJsonArray>
#include <QJsonDocument>


namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Fills `session` from the object that comes next. Without an "end" key the period stays as passed
// in, which for a fresh session means open; a missing "start" has to be failed by hand, since the
// key loop only sees keys that are there.
void readSession(JsonReader& reader, ConnectionSession& session) {
    bool hasStart = false;
    reader.object("sessions[]"_L1, [&](const JsonReader::Key& key) {
        if (key == "start"_L1) {
            session.start = reader.date("sessions[].start"_L1);
            hasStart = true;
        } else if (key == "end"_L1) {
            session.end = reader.optionalDate("sessions[].end"_L1);
        } else {
            reader.skip();
        }
    });
    if (!hasStart)
        reader.fail(QStringLiteral("sessions[].start"), QStringLiteral("missing"));
}

void readUsage(JsonReader& reader, RouterDeviceUsage& usage) {
    // No key is required here, so `{}` reads without an error and sets nothing.
    reader.object("routerUsage"_L1, [&](const JsonReader::Key& key) {
        if (key == "downloadRate"_L1)
            usage.downloadRate = reader.optionalNumber("routerUsage.downloadRate"_L1);
        else if (key == "uploadRate"_L1)
            usage.uploadRate = reader.optionalNumber("routerUsage.uploadRate"_L1);
        else if (key == "downloaded"_L1)
            usage.downloaded = reader.optionalUnsigned("routerUsage.downloaded"_L1);
        else if (key == "uploaded"_L1)
            usage.uploaded = reader.optionalUnsigned("routerUsage.uploaded"_L1);
        else
            reader.skip();
    });
}

// The members a device record must have.
enum RequiredMember : unsigned {
    // A bit's position is the index of its name in requiredMemberNames, so a new member must take
    // the same place in both: sessionsMember is bit 5 and "sessions" is entry 5.
    macMember = 1 << 0,
    ipMember = 1 << 1,
    servicesMember = 1 << 2,
    firstSeenMember = 1 << 3,
    lastSeenMember = 1 << 4,
    sessionsMember = 1 << 5,
    missedScansMember = 1 << 6,
    isThisMacMember = 1 << 7,
    isGatewayMember = 1 << 8,
    everyRequiredMember = (1 << 9) - 1,
};

// The length of this array bounds the check at the end of readDevice; a bit without an entry here
// would go unchecked.
const char* const requiredMemberNames[] = {"mac",      "ip",       "services",
                                           "firstSeen", "lastSeen", "sessions",
                                           "missedScans", "isThisMac", "isGateway"};

// Reads a whole stored value with `read` and checks that nothing follows it.
template <typename T, typename Read>
std::optional<T> decodeValue(const QJsonValue& value, const QString& what, QString* error,
                             Read read) {
    QString problem;
    std::optional<T> result;
    if (!value.isObject()) {
        problem = what + QStringLiteral(": not an object");
    } else {
        // Back to text, so that values already parsed and records inside a larger document go
        // through the same read functions and obey the same rules.
        const QByteArray json = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        JsonReader reader(json);
        // Read into a local value, so that a record failing halfway never reaches the caller.
        T decoded{};
        read(reader, decoded);
        // What `read` returns is ignored: readDevice returns false only with the reader already
        // failed, so the reader's state covers it.
        if (reader.ok() && reader.atEnd())
            result = std::move(decoded);
        problem = reader.error();
    }
    // On success `*error` keeps whatever it held before, so callers must test the result and not
    // the text.
    if (!result && error)
        *error = problem;
    return result;
}

}  // namespace

void writeConnectionSession(JsonWriter& writer, const ConnectionSession& session) {
    writer.beginObject();
    writer.key(u"start");
    writer.value(session.start);
    // An open period is stored by leaving "end" out, not by writing null.
    if (session.end) {
        writer.key(u"end");
        writer.value(*session.end);
    }
    writer.endObject();
}

// On false the object is left unclosed, so the text in the writer is unusable and the caller has
// to drop all of it, as encodeRouterDeviceUsage does.
bool writeRouterDeviceUsage(JsonWriter& writer, const RouterDeviceUsage& usage) {
    writer.beginObject();
    // Tests whether a value is set, not whether it is zero: a rate of 0 is still written.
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
    // A text that is set but empty still gets its key, which keeps it apart from an absent one.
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
        // One rate that cannot be written fails the whole device, and leaves both the usage object
        // and the device object open.
        if (!writeRouterDeviceUsage(writer, *device.routerUsage))
            return false;
    }
    optionalText(u"model", device.model);
    // Written even when the list is empty, as "sessions" is below, because readDevice refuses a
    // record without either key.
    writer.key(u"services");
    writer.beginArray();
    for (const QString& service : device.services)
        writer.value(service);
    writer.endArray();
    optionalText(u"vendor", device.vendor);
    optionalText(u"customName", device.customName);
    // Stored as the raw text, not the enumerator's number, so reordering the kinds does not change
    // what saved records mean.
    if (device.kindOverride)
        text(u"kindOverride", rawValue(*device.kindOverride));
    writer.key(u"firstSeen");
    writer.value(device.firstSeen);
    writer.key(u"lastSeen");
    writer.value(device.lastSeen);
    writer.key(u"sessions");
    writer.beginArray();
    for (const ConnectionSession& session : device.sessions)
        writeConnectionSession(writer, session);
    writer.endArray();
    writer.key(u"missedScans");
    writer.value(device.missedScans);
    if (device.lastNameLookup) {
        writer.key(u"lastNameLookup");
        writer.value(*device.lastNameLookup);
    }
    writer.key(u"isThisMac");
    writer.value(device.isThisMac);
    writer.key(u"isGateway");
    writer.value(device.isGateway);
    writer.endObject();
    return true;
}

// Parses its own output, so the key names stand in the write function alone. There is no failure
// result because a session holds dates and no rates.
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

// Gives nullopt when writeDevice stops early; the half-written text goes away with the local
// writer.
std::optional<QJsonObject> encodeDevice(const Device& device) {
    JsonWriter writer;
    if (!writeDevice(writer, device))
        return std::nullopt;
    return QJsonDocument::fromJson(writer.bytes()).object();
}

// Optional keys that are absent leave their fields untouched, so pass a fresh Device. After false
// the device may be partly filled and should be discarded.
bool readDevice(JsonReader& reader, Device& device) {
    unsigned seen = 0;
    // Held as text until the object is read through, so that an unknown kind is reported only for
    // a record that is otherwise complete.
    std::optional<QString> kind;
    reader.object("device"_L1, [&](const JsonReader::Key& key) {
        if (key == "mac"_L1) {
            device.mac = reader.string("mac"_L1);
            // The bit records that the key was there, even if its value was bad; the ok() check
            // after the loop catches the bad value.
            seen |= macMember;
        } else if (key == "ip"_L1) {
            device.ip = reader.string("ip"_L1);
            seen |= ipMember;
        } else if (key == "hostname"_L1) {
            device.hostname = reader.optionalString("hostname"_L1);
        } else if (key == "bonjourName"_L1) {
            device.bonjourName = reader.optionalString("bonjourName"_L1);
        } else if (key == "bonjourHost"_L1) {
            device.bonjourHost = reader.optionalString("bonjourHost"_L1);
        } else if (key == "netbiosName"_L1) {
            device.netbiosName = reader.optionalString("netbiosName"_L1);
        } else if (key == "routerName"_L1) {
            device.routerName = reader.optionalString("routerName"_L1);
        } else if (key == "routerLink"_L1) {
            device.routerLink = reader.optionalString("routerLink"_L1);
        } else if (key == "routerUsage"_L1) {
            // Cleared first, so that null means no usage and a repeated key does not mix its
            // values with those of the earlier one.
            device.routerUsage.reset();
            if (!reader.skipNull())
                readUsage(reader, device.routerUsage.emplace());
        } else if (key == "model"_L1) {
            device.model = reader.optionalString("model"_L1);
        } else if (key == "services"_L1) {
            // A repeated key replaces the earlier list instead of adding to it; "sessions" does
            // the same.
            device.services.clear();
            reader.array("services"_L1,
                         [&] { device.services.append(reader.string("services[]"_L1)); });
            seen |= servicesMember;
        } else if (key == "vendor"_L1) {
            device.vendor = reader.optionalString("vendor"_L1);
        } else if (key == "customName"_L1) {
            device.customName = reader.optionalString("customName"_L1);
        } else if (key == "kindOverride"_L1) {
            kind = reader.optionalString("kindOverride"_L1);
        } else if (key == "firstSeen"_L1) {
            device.firstSeen = reader.date("firstSeen"_L1);
            seen |= firstSeenMember;
        } else if (key == "lastSeen"_L1) {
            device.lastSeen = reader.date("lastSeen"_L1);
            seen |= lastSeenMember;
        } else if (key == "sessions"_L1) {
            device.sessions.clear();
            // Each period is read in place: the reference is filled before the next emplace_back,
            // which may move the list's storage.
            reader.array("sessions"_L1, [&] { readSession(reader, device.sessions.emplace_back()); });
            seen |= sessionsMember;
        } else if (key == "missedScans"_L1) {
            device.missedScans = reader.integer("missedScans"_L1);
            seen |= missedScansMember;
        } else if (key == "lastNameLookup"_L1) {
            device.lastNameLookup = reader.optionalDate("lastNameLookup"_L1);
        } else if (key == "isThisMac"_L1) {
            device.isThisMac = reader.boolean("isThisMac"_L1);
            seen |= isThisMacMember;
        } else if (key == "isGateway"_L1) {
            device.isGateway = reader.boolean("isGateway"_L1);
            seen |= isGatewayMember;
        } else {
            // Unknown keys do not fail the record, but they are not kept either: writing the
            // device again drops them.
            reader.skip();
        }
    });
    // Must come before the check for missing members: reading may have stopped early, and keys
    // never reached would then be reported as missing.
    if (!reader.ok())
        return false;
    // Reports the first gap in table order. Without "ip" and "sessions", bits 1 and 5 are clear,
    // and the error names device.ip.
    for (unsigned bit = 0; bit < std::size(requiredMemberNames); ++bit) {
        if (!(seen & (1u << bit))) {
            reader.fail(QStringLiteral("device.") + QLatin1StringView(requiredMemberNames[bit]),
                        QStringLiteral("missing"));
            return false;
        }
    }
    // A null "kindOverride" leaves `kind` empty and passes; a text that matches no kind, such as
    // "Phone" for "phone", fails the record.
    if (kind) {
        device.kindOverride = deviceKindFromRawValue(*kind);
        if (!device.kindOverride) {
            reader.fail(QStringLiteral("device.kindOverride"), QStringLiteral("unknown kind ") + *kind);
            return false;
        }
    }
    return true;
}

// The name passed here starts the "not an object" message; errors inside the record carry the
// reader's own paths.
std::optional<ConnectionSession> decodeConnectionSession(const QJsonValue& value, QString* error) {
    return decodeValue<ConnectionSession>(value, QStringLiteral("session"), error, &readSession);
}

std::optional<RouterDeviceUsage> decodeRouterDeviceUsage(const QJsonValue& value, QString* error) {
    return decodeValue<RouterDeviceUsage>(value, QStringLiteral("routerUsage"), error, &readUsage);
}

std::optional<Device> decodeDevice(const QJsonValue& value, QString* error) {
    return decodeValue<Device>(value, QStringLiteral("device"), error, &readDevice);
}

}  // namespace velmora
