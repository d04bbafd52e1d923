#include "monitor/historywriter.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>

namespace velmora {

// What the writer holds of one network's history. It goes once everything handed is on disk and
// no change waits for the stored file.
struct HistoryWriter::Record {
    // The newest record handed, kept until a save that holds it is written.
    std::optional<NetworkHistory> newest;
    quint64 newestNumber = 0;
    // The change the running save holds; 0 while none runs.
    quint64 writingNumber = 0;
    // The newest change that is on disk.
    quint64 writtenNumber = 0;
    // The last save that ended: the newest change it held, and why it failed.
    quint64 endedNumber = 0;
    std::optional<QString> failure;
    // The wait before the next try of a failed save; 0 while none failed.
    std::chrono::milliseconds retryWait{0};
    // Tells the try that is due from one a later save made needless.
    quint64 retryGeneration = 0;
    // Changes for a network none was handed for, waiting for its stored file.
    QList<Change> changes;
    bool loading = false;

    bool isUnsaved() const { return newestNumber > writtenNumber || !changes.isEmpty(); }
};

HistoryWriter::HistoryWriter(Clock& clock, Save save, QObject* parent)
    : QObject(parent), m_clock(clock), m_save(std::move(save)) {}

HistoryWriter::~HistoryWriter() {
    // What is not written yet still goes: saves made off this thread are written before the
    // program ends (a command-line mode ends once its work is done, with no quit to wait in).
    for (const auto& [networkID, record] : m_records) {
        if (!record->newest || !record->isUnsaved() ||
            record->writingNumber == record->newestNumber)
            continue;
        if (m_save)
            m_save(*record->newest);
        else
            record->newest->save();
    }
}

HistoryWriter::Record& HistoryWriter::recordOf(const QString& networkID) {
    std::unique_ptr<Record>& record = m_records[networkID];
    if (!record)
        record = std::make_unique<Record>();
    return *record;
}

std::optional<NetworkHistory> HistoryWriter::laidOverUnsaved(const NetworkHistory& history) const {
    const auto found = m_records.find(history.networkID);
    if (found == m_records.end() || !found->second->newest || !found->second->isUnsaved() ||
        onOneLine(history, *found->second->newest))
        return std::nullopt;
    return laidOver(history, *found->second->newest);
}

quint64 HistoryWriter::hand(const NetworkHistory& history) {
    // Laid over the record that waits, never in its place: a network entered again may have been
    // loaded from its file while a change made for it waited to be written.
    std::optional<NetworkHistory> merged = laidOverUnsaved(history);
    Record& record = recordOf(history.networkID);
    record.newest = merged ? std::move(*merged) : sameRecord(history);
    record.newestNumber = ++m_lastNumber;
    const quint64 number = record.newestNumber;
    startSave(history.networkID);
    return number;
}

void HistoryWriter::amend(const QString& networkID, Change change) {
    Record& record = recordOf(networkID);
    if (record.newest && !record.loading) {
        NetworkHistory changed = sameRecord(*record.newest);
        change(changed);
        hand(changed);
        return;
    }
    record.changes.append(std::move(change));
    if (!record.loading)
        loadForChanges(networkID);
}

QCoro::Task<> HistoryWriter::loadForChanges(QString networkID) {
    recordOf(networkID).loading = true;
    const QPointer<HistoryWriter> self(this);
    QCoro::Task<NetworkHistory> loading = loadFile(networkID);
    NetworkHistory stored = co_await std::move(loading);
    if (!self)
        co_return;
    Record& record = recordOf(networkID);
    record.loading = false;
    // A network entered and changed meanwhile: its newest record takes the changes.
    NetworkHistory changed = record.newest ? sameRecord(*record.newest) : std::move(stored);
    const QList<Change> changes = std::exchange(record.changes, {});
    for (const Change& change : changes)
        change(changed);
    hand(changed);
    m_saveEnded.resumeAll();
}

QCoro::Task<NetworkHistory> HistoryWriter::loadFile(QString networkID) const {
    if (!m_save)
        co_return loadHistory(networkID);
    // Off this thread: the load waits for another program's hold on the file's lock.
    QFuture<NetworkHistory> loading =
        QtConcurrent::run([networkID] { return loadHistory(networkID); });
    NetworkHistory loaded = co_await loading;
    co_return sameRecord(loaded);
}

QCoro::Task<NetworkHistory> HistoryWriter::load(QString networkID) {
    const QPointer<HistoryWriter> self(this);
    while (true) {
        // Changes that wait for the stored file are part of the newest record once it is read.
        if (waitsForFile(networkID)) {
            co_await m_saveEnded.wait();
            if (!self)
                co_return NetworkHistory{networkID, std::nullopt, {}, std::nullopt};
            continue;
        }
        if (std::optional<NetworkHistory> unsaved = unsavedRecord(networkID))
            co_return sameRecord(*unsaved);
        QCoro::Task<NetworkHistory> loading = loadFile(networkID);
        NetworkHistory loaded = co_await std::move(loading);
        // A change handed while the file was read is not in it: the newest record is then its.
        if (!self || (!waitsForFile(networkID) && !isUnsaved(networkID)))
            co_return sameRecord(loaded);
    }
}

bool HistoryWriter::waitsForFile(const QString& networkID) const {
    const auto found = m_records.find(networkID);
    return found != m_records.end() &&
           (found->second->loading || !found->second->changes.isEmpty());
}

void HistoryWriter::startSave(const QString& networkID) {
    Record& record = recordOf(networkID);
    if (record.writingNumber != 0 || !record.newest || record.newestNumber <= record.writtenNumber)
        return;
    record.writingNumber = record.newestNumber;
    // A try that was due is made by this save.
    ++record.retryGeneration;
    QFuture<std::optional<QString>> saving;
    if (m_save) {
        saving = m_save(*record.newest);
    } else {
        QString why;
        const bool written = record.newest->save(&why);
        saving = QtFuture::makeReadyFuture(written ? std::nullopt : std::optional(why));
    }
    runSave(networkID, std::move(saving), record.writingNumber);
}

QCoro::Task<> HistoryWriter::runSave(QString networkID, QFuture<std::optional<QString>> saving,
                                     quint64 number) {
    const QPointer<HistoryWriter> self(this);
    const std::optional<QString> failure = co_await saving;
    if (self)
        saveEnded(networkID, number, failure);
}

void HistoryWriter::saveEnded(const QString& networkID, quint64 number,
                              const std::optional<QString>& failure) {
    Record& record = recordOf(networkID);
    record.writingNumber = 0;
    record.endedNumber = number;
    record.failure = failure;
    if (!failure) {
        record.writtenNumber = std::max(record.writtenNumber, number);
        record.retryWait = std::chrono::milliseconds(0);
        if (record.writtenNumber >= record.newestNumber)
            record.newest.reset();
    }
    // Told before anything else is started: a listener may hand a newer record at once.
    if (failure)
        Q_EMIT failed(networkID, *failure);
    else
        Q_EMIT written(networkID);
    const auto found = m_records.find(networkID);
    if (found != m_records.end()) {
        Record& now = *found->second;
        if (now.writingNumber == 0 && now.newestNumber > now.endedNumber)
            startSave(networkID);
        else if (now.writingNumber == 0 && now.isUnsaved() && failure)
            retryLater(networkID);
        else if (!now.isUnsaved() && now.writingNumber == 0 && !now.loading)
            m_records.erase(found);
    }
    m_saveEnded.resumeAll();
}

void HistoryWriter::retryLater(const QString& networkID) {
    Record& record = recordOf(networkID);
    record.retryWait = record.retryWait.count() == 0
                           ? firstRetryWait
                           : std::min(record.retryWait * 2, longestRetryWait);
    const quint64 generation = ++record.retryGeneration;
    m_clock.callAfter(record.retryWait, this, [this, networkID, generation] {
        const auto found = m_records.find(networkID);
        if (found == m_records.end() || found->second->retryGeneration != generation)
            return;
        startSave(networkID);
    });
}

QCoro::Task<std::optional<QString>> HistoryWriter::outcome(QString networkID, quint64 number) {
    const QPointer<HistoryWriter> self(this);
    while (true) {
        const auto found = m_records.find(networkID);
        // Gone only once everything handed is written.
        if (found == m_records.end())
            co_return std::nullopt;
        const Record& record = *found->second;
        if (record.writtenNumber >= number)
            co_return std::nullopt;
        if (record.endedNumber >= number) {
            std::optional<QString> failure = record.failure;
            co_return failure;
        }
        co_await m_saveEnded.wait();
        if (!self)
            co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> HistoryWriter::flush(QString networkID) {
    const QPointer<HistoryWriter> self(this);
    while (true) {
        const auto found = m_records.find(networkID);
        if (found == m_records.end())
            co_return std::nullopt;
        if (!found->second->loading) {
            const quint64 number = found->second->newestNumber;
            QCoro::Task<std::optional<QString>> saving = outcome(networkID, number);
            std::optional<QString> failure = co_await std::move(saving);
            co_return failure;
        }
        co_await m_saveEnded.wait();
        if (!self)
            co_return std::nullopt;
    }
}

quint64 HistoryWriter::newestChange(const QString& networkID) const {
    const auto found = m_records.find(networkID);
    return found == m_records.end() ? 0 : found->second->newestNumber;
}

bool HistoryWriter::isUnsaved(const QString& networkID) const {
    const auto found = m_records.find(networkID);
    return found != m_records.end() && found->second->isUnsaved();
}

std::optional<NetworkHistory> HistoryWriter::unsavedRecord(const QString& networkID) const {
    const auto found = m_records.find(networkID);
    if (found == m_records.end() || !found->second->newest || !found->second->isUnsaved())
        return std::nullopt;
    return sameRecord(*found->second->newest);
}

QCoro::Task<QList<HistoryWriter::Unsaved>> HistoryWriter::finish(std::chrono::milliseconds limit) {
    const QPointer<HistoryWriter> self(this);
    const auto anyUnsaved = [this] {
        return std::any_of(m_records.cbegin(), m_records.cend(),
                           [](const auto& entry) { return entry.second->isUnsaved(); });
    };
    QStringList due;
    for (const auto& [networkID, record] : m_records) {
        // The tries start over from the shortest wait, so that several fit in the time left.
        record->retryWait = std::chrono::milliseconds(0);
        if (record->isUnsaved())
            due.append(networkID);
    }
    for (const QString& networkID : due) {
        const auto found = m_records.find(networkID);
        if (found != m_records.end())
            startSave(networkID);
    }
    if (anyUnsaved()) {
        // Goes with this call: nothing of it outlives the quit.
        QObject limitContext;
        bool ended = false;
        m_clock.callAfter(limit, &limitContext, [self, &ended] {
            ended = true;
            if (self)
                self->m_saveEnded.resumeAll();
        });
        while (!ended && anyUnsaved()) {
            co_await m_saveEnded.wait();
            if (!self)
                co_return {};
        }
    }
    QList<Unsaved> unsaved;
    for (const auto& [networkID, record] : m_records) {
        if (!record->isUnsaved())
            continue;
        QString reason = record->failure.value_or(
            record->loading ? QStringLiteral("its stored file was still being read")
                            : QStringLiteral("its save was still being written"));
        unsaved.append(Unsaved{networkID, std::move(reason)});
    }
    co_return unsaved;
}

}  // namespace velmora
