#include "model/networkhistory.h"

#include "model/appsupport.h"
#include "model/devicejson.h"
#include "model/jsonreader.h"
#include "model/jsonwriter.h"
#include "model/privatefile.h"
#include "platform/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent>

#include <cerrno>
#include <sys/stat.h>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

void writeBlockEntry(JsonWriter& writer, const BlockEntry& entry) {
    writer.beginObject();
    if (entry.until) {
        writer.key(u"until");
        writer.value(*entry.until);
    }
    writer.key(u"createdAt");
    writer.value(entry.createdAt);
    if (entry.address) {
        writer.key(u"address");
        writer.value(*entry.address);
    }
    writer.endObject();
}

bool readBlockEntry(JsonReader& reader, BlockEntry& entry) {
    bool hasCreatedAt = false;
    reader.object("blocks[]"_L1, [&](const JsonReader::Key& key) {
        if (key == "until"_L1) {
            entry.until = reader.optionalDate("until"_L1);
        } else if (key == "createdAt"_L1) {
            entry.createdAt = reader.date("createdAt"_L1);
            hasCreatedAt = true;
        } else if (key == "address"_L1) {
            entry.address = reader.optionalString("address"_L1);
        } else {
            reader.skip();
        }
    });
    if (reader.ok() && !hasCreatedAt)
        reader.fail(QStringLiteral("blocks[].createdAt"), QStringLiteral("missing"));
    return reader.ok();
}

void closeSessionsLeftOpen(NetworkHistory& history) {
    for (Device& device : history.devices) {
        if (!device.sessions.isEmpty() && !device.sessions.last().end)
            device.sessions.last().end = device.lastSeen;
    }
}

// Saves run on the main thread and on the background writer. Each takes a number when it is
// asked for, on the main thread, in the order of the changes; a save finding that a later one has
// already written the file leaves it alone, so an older copy never replaces a newer one.
struct SaveOrder {
    QMutex lock;
    quint64 lastAsked = 0;
    QHash<QString, quint64> lastWritten;  // by network identity
};

SaveOrder& saveOrder() {
    static SaveOrder order;
    return order;
}

quint64 askToSave() {
    SaveOrder& order = saveOrder();
    const QMutexLocker locker(&order.lock);
    return ++order.lastAsked;
}

bool isOutdated(const QString& networkID, quint64 number) {
    SaveOrder& order = saveOrder();
    const QMutexLocker locker(&order.lock);
    return order.lastWritten.value(networkID) > number;
}

void markWritten(const QString& networkID, quint64 number) {
    SaveOrder& order = saveOrder();
    const QMutexLocker locker(&order.lock);
    quint64& written = order.lastWritten[networkID];
    written = std::max(written, number);
}

bool writeHistory(const NetworkHistory& history, quint64 number, QString* error) {
    if (isOutdated(history.networkID, number))
        return true;
    const auto bytes = encodeHistory(history);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("the history holds a number that cannot be written");
        return false;
    }
    const QString path = historyFileURL(history.networkID);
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
    if (isOutdated(history.networkID, number))
        return true;
    if (!writeFileAtomically(path, *bytes, error))
        return false;
    markWritten(history.networkID, number);
    return true;
}

// One thread, so background saves are written in the order they were asked for. Destroyed at
// the end of the program, after the saves it was given are written.
QThreadPool& historyWriter() {
    struct SingleThread {
        SingleThread() { pool.setMaxThreadCount(1); }
        QThreadPool pool;
    };
    static SingleThread writer;
    return writer.pool;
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
    JsonReader reader(json);
    NetworkHistory history;
    bool hasNetworkID = false;
    bool hasDevices = false;
    reader.object("history"_L1, [&](const JsonReader::Key& key) {
        if (key == "networkID"_L1) {
            history.networkID = reader.string("networkID"_L1);
            hasNetworkID = true;
        } else if (key == "ssid"_L1) {
            history.ssid = reader.optionalString("ssid"_L1);
        } else if (key == "devices"_L1) {
            history.devices.clear();
            hasDevices = true;
            reader.object("devices"_L1, [&](const JsonReader::Key& mac) {
                Device device;
                if (readDevice(reader, device))
                    history.devices.insert(mac.toString(), std::move(device));
            });
        } else if (key == "blocks"_L1) {
            history.blocks.reset();
            if (reader.skipNull())
                return;
            QMap<QString, BlockEntry>& blocks = history.blocks.emplace();
            reader.object("blocks"_L1, [&](const JsonReader::Key& mac) {
                BlockEntry entry;
                if (readBlockEntry(reader, entry))
                    blocks.insert(mac.toString(), entry);
            });
        } else {
            reader.skip();
        }
    });
    if (reader.ok() && !hasNetworkID)
        reader.fail(QStringLiteral("history.networkID"), QStringLiteral("missing"));
    if (reader.ok() && !hasDevices)
        reader.fail(QStringLiteral("history.devices"), QStringLiteral("missing"));
    if (!reader.ok() || !reader.atEnd()) {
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
    return writeHistory(*this, askToSave(), error);
}

QFuture<std::optional<QString>> saveHistoryInBackground(NetworkHistory history) {
    const quint64 number = askToSave();
    return QtConcurrent::run(&historyWriter(), [history = std::move(history), number] {
        QString error;
        return writeHistory(history, number, &error) ? std::nullopt : std::optional(error);
    });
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
