#include "model/networkhistory.h"

#include "model/appsupport.h"
#include "model/devicejson.h"
#include "model/isodate.h"
#include "model/jsonreader.h"
#include "model/jsonwriter.h"
#include "model/privatefile.h"
#include "platform/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>

namespace velmora {

namespace {

void writeBlockEntry(JsonWriter& writer, const BlockEntry& entry) {
    writer.beginObject();
    if (entry.until) {
        writer.key(u"until");
        writer.value(formatISO8601(*entry.until));
    }
    writer.key(u"createdAt");
    writer.value(formatISO8601(entry.createdAt));
    if (entry.address) {
        writer.key(u"address");
        writer.value(*entry.address);
    }
    writer.endObject();
}

std::optional<BlockEntry> decodeBlockEntry(const QJsonValue& value, JsonReader& parent) {
    JsonReader reader(value, QStringLiteral("blocks[]"));
    BlockEntry entry{reader.optionalDate(QStringLiteral("until")),
                     reader.date(QStringLiteral("createdAt")),
                     reader.optionalString(QStringLiteral("address"))};
    if (!parent.adopt(reader))
        return std::nullopt;
    return entry;
}

void closeSessionsLeftOpen(NetworkHistory& history) {
    for (Device& device : history.devices) {
        if (!device.sessions.isEmpty() && !device.sessions.last().end)
            device.sessions.last().end = device.lastSeen;
    }
}

void moveAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    QFile::rename(path, target);
}

}  // namespace

QString historyFileURL(const QString& networkID) {
    const QString folder = appSupportDirectory() + QStringLiteral("/networks");
    QDir().mkpath(folder);
    QString name = networkID;
    name.replace(u':', u'-').replace(u'/', u'-');
    return folder + u'/' + name + QStringLiteral(".json");
}

QString historyFolder(const QString& networkID) {
    return QFileInfo(historyFileURL(networkID)).path();
}

std::optional<QByteArray> encodeHistory(const NetworkHistory& history) {
    JsonWriter writer;
    writer.beginObject();
    writer.key(u"networkID");
    writer.value(history.networkID);
    if (history.ssid) {
        writer.key(u"ssid");
        writer.value(*history.ssid);
    }
    writer.key(u"devices");
    writer.beginObject();
    for (auto it = history.devices.cbegin(); it != history.devices.cend(); ++it) {
        writer.key(it.key());
        if (!writeDevice(writer, it.value()))
            return std::nullopt;
    }
    writer.endObject();
    if (history.blocks) {
        writer.key(u"blocks");
        writer.beginObject();
        for (auto it = history.blocks->cbegin(); it != history.blocks->cend(); ++it) {
            writer.key(it.key());
            writeBlockEntry(writer, it.value());
        }
        writer.endObject();
    }
    writer.endObject();
    return writer.bytes();
}

std::optional<NetworkHistory> decodeHistory(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }

    // A top-level array reaches the reader as null, which it reports as not an object.
    JsonReader reader(document.isObject() ? QJsonValue(document.object()) : QJsonValue(),
                      QStringLiteral("history"));
    NetworkHistory history;
    history.networkID = reader.string(QStringLiteral("networkID"));
    history.ssid = reader.optionalString(QStringLiteral("ssid"));
    const QJsonObject devices = reader.object(QStringLiteral("devices"));
    for (auto it = devices.constBegin(); reader.ok() && it != devices.constEnd(); ++it) {
        QString deviceError;
        auto device = decodeDevice(it.value(), &deviceError);
        if (!device) {
            reader.fail(QStringLiteral("devices.") + it.key(), deviceError);
            break;
        }
        history.devices.insert(it.key(), std::move(*device));
    }
    if (const auto blocks = reader.optionalObject(QStringLiteral("blocks"))) {
        history.blocks.emplace();
        for (auto it = blocks->constBegin(); reader.ok() && it != blocks->constEnd(); ++it) {
            if (const auto entry = decodeBlockEntry(it.value(), reader))
                history.blocks->insert(it.key(), *entry);
        }
    }
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return history;
}

QString historyLockPath(const QString& historyPath) {
    const QFileInfo file(historyPath);
    return file.path() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".lock");
}

bool NetworkHistory::save(QString* error) const {
    const auto bytes = encodeHistory(*this);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("the history holds a number that cannot be written");
        return false;
    }
    const QString path = historyFileURL(networkID);
    // historyFileURL() made the folder when it could; when it could not, say why it could not
    // rather than that the file is missing.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = systemErrorText(errno);
        return false;
    }
    const ExclusiveFileLock lock(historyLockPath(path));
    if (lock.isSymbolicLink()) {
        if (error)
            *error = symbolicLinkRefusal(historyLockPath(path));
        return false;
    }
    return writeFileAtomically(path, *bytes, error);
}

NetworkHistory loadHistory(const QString& networkID) {
    const QString path = historyFileURL(networkID);
    // The application and a command-line mode may work on the same network at once.
    const ExclusiveFileLock lock(historyLockPath(path));
    QFile file(path);
    if (!file.exists())
        return NetworkHistory{networkID, std::nullopt, {}, std::nullopt};
    std::optional<NetworkHistory> history;
    if (file.open(QIODevice::ReadOnly))
        history = decodeHistory(file.readAll());
    file.close();
    if (!history) {
        moveAside(path);
        return NetworkHistory{networkID, std::nullopt, {}, std::nullopt};
    }
    closeSessionsLeftOpen(*history);
    return std::move(*history);
}

}  // namespace velmora
