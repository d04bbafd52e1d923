#include "model/networkhistory.h"

#include "model/appsupport.h"
#include "model/devicejson.h"
#include "model/historymerge.h"
#include "model/isodate.h"
#include "model/jsonreader.h"
#include "model/jsonwriter.h"
#include "model/privatefile.h"
#include "platform/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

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

// A hash of the file's bytes, to tell whether anyone wrote it since.
struct FileStamp {
    qsizetype size = 0;
    size_t hash = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QByteArray& bytes) {
    return FileStamp{bytes.size(), qHash(bytes)};
}

}  // namespace

struct HistoryTransition;

// The file as a record loaded or saved it: its content, itself without an origin, and the stamp
// of its bytes (none: there was no file).
struct StoredHistory {
    NetworkHistory content;
    std::optional<FileStamp> stamp;
};

// Where one record stands: what it last loaded or saved, and the save of it (or of a copy saved
// for it in the background) that followed. Saves are made under the file's lock, so those of one
// record follow one another here in the order they were made.
struct HistoryFileState {
    std::shared_ptr<const StoredHistory> stored;
    // Set once, by the next save; read and set under statesLock().
    mutable std::shared_ptr<const HistoryTransition> next = nullptr;
};

struct HistoryTransition {
    quint64 number;       // when the save was asked for
    NetworkHistory sent;  // what the record wrote, before what it took in from the file
    std::shared_ptr<const HistoryFileState> written;
};

namespace {

QMutex& statesLock() {
    static QMutex lock;
    return lock;
}

quint64 askToSave() {
    static std::atomic<quint64> lastAsked = 0;
    return ++lastAsked;
}

NetworkHistory withoutOrigin(NetworkHistory history) {
    history.origin.file.reset();
    return history;
}

std::shared_ptr<const HistoryFileState> fileState(const NetworkHistory& content,
                                                  std::optional<FileStamp> stamp) {
    auto stored =
        std::make_shared<const StoredHistory>(StoredHistory{withoutOrigin(content), stamp});
    return std::make_shared<const HistoryFileState>(HistoryFileState{std::move(stored)});
}

// Brings in what the record's background copies wrote since its origin, keeping the changes the
// record made since each copy was taken. False when one of those saves was asked for after
// `number`: all the record holds is written already, and newer.
bool catchUp(NetworkHistory& record, quint64 number) {
    while (record.origin.file) {
        std::shared_ptr<const HistoryTransition> next;
        {
            const QMutexLocker locker(&statesLock());
            next = record.origin.file->next;
        }
        if (!next)
            return true;
        if (next->number > number)
            return false;
        const NetworkHistory& written = next->written->stored->content;
        record = record == next->sent ? withoutOrigin(written)
                                      : mergeHistories(next->sent, record, written);
        record.origin.file = next->written;
    }
    return true;
}

// The file's bytes, not through a symbolic link; none when it is missing or cannot be read.
std::optional<QByteArray> readHistoryFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The file as a save finds it, set against the record's origin.
struct FileNow {
    // What others saved since the origin; none when the file is as it was, or gone.
    std::optional<NetworkHistory> theirs;
    // The file changed and no longer decodes (cut short, corrupt, or a value this build does not
    // know): why. It is set aside, never replaced unread.
    std::optional<QString> undecodable;
};

FileNow fileSince(const QString& path, const StoredHistory* origin) {
    const std::optional<QByteArray> bytes = readHistoryFile(path);
    if (!bytes || (origin && origin->stamp && *origin->stamp == stampOf(*bytes)))
        return {};
    QString why;
    std::optional<NetworkHistory> decoded = decodeHistory(*bytes, &why);
    if (!decoded)
        return FileNow{std::nullopt, why};
    return FileNow{std::move(decoded), std::nullopt};
}

// Why a history's lock was not taken, said so that the user can act on it; none when it was.
std::optional<QString> lockRefusal(const FileLock& lock, const QString& lockPath) {
    if (lock.isLocked())
        return std::nullopt;
    if (lock.isSymbolicLink())
        return symbolicLinkRefusal(lockPath);
    if (lock.timedOut())
        return historyLockHeldReason();
    return QStringLiteral("the lock file ") + lockPath + QStringLiteral(" can't be opened: ") +
           systemErrorText(lock.openError());
}

QMutex& noticesLock() {
    static QMutex lock;
    return lock;
}

std::function<void(const QString&)>& notices() {
    static std::function<void(const QString&)> sink;
    return sink;
}

void notice(const QString& line) {
    const QMutexLocker locker(&noticesLock());
    if (notices())
        notices()(line);
}

// Whether a file set aside beside `path` before already holds `bytes`.
bool isSetAside(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const QStringList copies = QDir(info.path())
                                   .entryList({info.fileName() + QStringLiteral(".unreadable-*")},
                                              QDir::Files | QDir::Hidden);
    return std::any_of(copies.cbegin(), copies.cend(), [&](const QString& copy) {
        const std::optional<QByteArray> kept = readHistoryFile(info.path() + u'/' + copy);
        return kept && *kept == bytes;
    });
}

// Renames an undecodable history so that what it holds can still be recovered, and says so in
// the notices; when it cannot be renamed, why not. Another program that keeps writing a file this
// one cannot read would otherwise have a copy set aside at every save: a content set aside
// already is left for the save to replace.
std::optional<QString> moveAside(const QString& path, const QString& why) {
    if (const std::optional<QByteArray> bytes = readHistoryFile(path);
        bytes && isSetAside(path, *bytes))
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    QFile file(path);
    if (!file.rename(target))
        return file.errorString();
    // The copy names the user's devices as the history did, whoever wrote it.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    notice(formatISO8601(now) + QStringLiteral("  History file ") + path +
           QStringLiteral(" could not be read (") + why + QStringLiteral("); kept as ") + target);
    return std::nullopt;
}

bool writeHistory(NetworkHistory& record, quint64 number, QString* error) {
    const QString path = historyFileURL(record.networkID);
    // historyFileURL() made the folder when it could; when it could not, say why it could not
    // rather than that the file is missing.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = systemErrorText(errno);
        return false;
    }
    // A folder an earlier build made open to others is made private too; a folder that cannot be
    // changed still takes the file.
    ::chmod(folder.constData(), 0700);
    const QString lockPath = historyLockPath(path);
    // Without the lock another program's save could land between this one's read and write, and
    // be lost: nothing is written then, and the record keeps its changes for the next save.
    const ExclusiveFileLock lock(lockPath, historyLockWait);
    if (const std::optional<QString> refusal = lockRefusal(lock, lockPath)) {
        if (error)
            *error = *refusal;
        return false;
    }
    removeLeftTemporaryFiles(path);
    NetworkHistory mine = sameRecord(record);
    if (!catchUp(mine, number))
        return true;
    const std::shared_ptr<const HistoryFileState> origin = mine.origin.file;
    NetworkHistory written = withoutOrigin(mine);
    // An origin in another network's file tells nothing of this one, and a record that was made,
    // not loaded, is written as it is; but an undecodable file is kept in every case.
    const bool sameFile = origin && origin->stored->content.networkID == mine.networkID;
    FileNow now = fileSince(path, sameFile ? origin->stored.get() : nullptr);
    if (sameFile && now.theirs)
        written = mergeHistories(origin->stored->content, mine, *now.theirs);
    const auto bytes = encodeHistory(written);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("the history holds a number that cannot be written");
        return false;
    }
    if (now.undecodable) {
        if (const std::optional<QString> kept = moveAside(path, *now.undecodable)) {
            if (error)
                *error = path + QStringLiteral(" can't be read, nor set aside: ") + *kept;
            return false;
        }
    }
    if (!writeFileAtomically(path, *bytes, error))
        return false;
    std::shared_ptr<const HistoryFileState> state = fileState(written, stampOf(*bytes));
    if (origin) {
        auto next = std::make_shared<const HistoryTransition>(
            HistoryTransition{number, withoutOrigin(mine), state});
        const QMutexLocker locker(&statesLock());
        if (!origin->next)
            origin->next = std::move(next);
    }
    record = std::move(written);
    record.origin.file = std::move(state);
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

}  // namespace

void setHistoryNotices(std::function<void(const QString& line)> sink) {
    const QMutexLocker locker(&noticesLock());
    notices() = std::move(sink);
}

QString historyFileURL(const QString& networkID) {
    const QString folder = appSupportDirectory() + QStringLiteral("/networks");
    // Made private from the start: the histories name the user's devices. Its parent is made by
    // appSupportDirectory(); a failure shows at the save.
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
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

QString historyLockHeldReason() {
    return QStringLiteral("Another program holds the lock on this network's history.");
}

QString historyLockPath(const QString& historyPath) {
    const QFileInfo file(historyPath);
    return file.path() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".lock");
}

NetworkHistory sameRecord(const NetworkHistory& history) {
    NetworkHistory copy = withoutOrigin(history);
    copy.origin.file = history.origin.file;
    return copy;
}

namespace {

// Whether saves of the record that stood at `from` led to `to`.
bool leadsTo(std::shared_ptr<const HistoryFileState> from,
             const std::shared_ptr<const HistoryFileState>& to) {
    const QMutexLocker locker(&statesLock());
    while (from) {
        if (from == to)
            return true;
        from = from->next ? from->next->written : nullptr;
    }
    return false;
}

}  // namespace

bool onOneLine(const NetworkHistory& a, const NetworkHistory& b) {
    return leadsTo(a.origin.file, b.origin.file) || leadsTo(b.origin.file, a.origin.file) ||
           (!a.origin.file && !b.origin.file);
}

NetworkHistory laidOver(const NetworkHistory& ours, const NetworkHistory& waiting) {
    // What `ours` started from; a record that was made started from nothing.
    const NetworkHistory base = ours.origin.file
                                    ? ours.origin.file->stored->content
                                    : NetworkHistory{ours.networkID, std::nullopt, {}, std::nullopt};
    NetworkHistory merged = mergeHistories(base, ours, waiting);
    merged.origin.file = ours.origin.file;
    return merged;
}

bool NetworkHistory::operator==(const NetworkHistory& other) const {
    return networkID == other.networkID && ssid == other.ssid && devices == other.devices &&
           blocks == other.blocks;
}

bool NetworkHistory::save(QString* error) {
    return writeHistory(*this, askToSave(), error);
}

bool NetworkHistory::save(QString* error) const {
    NetworkHistory copy = sameRecord(*this);
    return copy.save(error);
}

void NetworkHistory::takeInSaves() {
    catchUp(*this, std::numeric_limits<quint64>::max());
}

// A copy starts a record of its own where the original stands.
HistoryOrigin::HistoryOrigin(const HistoryOrigin& other) {
    *this = other;
}

HistoryOrigin& HistoryOrigin::operator=(const HistoryOrigin& other) {
    if (other.file)
        file = std::make_shared<const HistoryFileState>(HistoryFileState{other.file->stored});
    else
        file.reset();
    return *this;
}

QFuture<std::optional<QString>> saveHistoryInBackground(const NetworkHistory& history) {
    const quint64 number = askToSave();
    // The task may copy its function, and with it the record: the copy is then made the same
    // record again.
    std::shared_ptr<const HistoryFileState> origin = history.origin.file;
    return QtConcurrent::run(
        &historyWriter(), [copy = withoutOrigin(history), origin, number]() mutable {
            copy.origin.file = origin;
            QString error;
            return writeHistory(copy, number, &error) ? std::nullopt : std::optional(error);
        });
}

bool waitForBackgroundSaves(std::chrono::milliseconds limit) {
    return historyWriter().waitForDone(int(limit.count()));
}

NetworkHistory loadHistory(const QString& networkID, QString* problem) {
    const QString path = historyFileURL(networkID);
    // The application and a command-line mode may work on the same network at once. The file is
    // read without the lock as well (saves replace it in one step, so a read never sees half of
    // one); but only a holder of the lock may rename it or remove what interrupted saves left.
    const QString lockPath = historyLockPath(path);
    const ExclusiveFileLock lock(lockPath, historyLockWait);
    if (lock.isLocked())
        removeLeftTemporaryFiles(path);
    else if (problem)
        *problem = lockRefusal(lock, lockPath).value_or(QString());
    NetworkHistory history{networkID, std::nullopt, {}, std::nullopt};
    std::optional<FileStamp> stamp;
    QFile file(path);
    if (file.exists()) {
        std::optional<NetworkHistory> decoded;
        QString why;
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
            decoded = decodeHistory(bytes, &why);
        } else {
            why = file.errorString();
        }
        file.close();
        if (decoded) {
            history = std::move(*decoded);
            closeSessionsLeftOpen(history);
            stamp = stampOf(bytes);
        } else if (lock.isLocked()) {
            moveAside(path, why);
        }
        // Left in place, the file is taken for one this record never read: the next save sets it
        // aside before writing.
    }
    history.origin.file = fileState(history, stamp);
    return history;
}

}  // namespace velmora
