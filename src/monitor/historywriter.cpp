#include "monitor/historywriter.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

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
    // The running save, for the writer's end, which waits for it without the event loop.
    QFuture<std::optional<QString>> saving;
    // The newest change finish() reported as not written: the end tries it no more.
    quint64 givenUpNumber = 0;

    bool isUnsaved() const { return newestNumber > writtenNumber || !changes.isEmpty(); }
};

HistoryWriter::HistoryWriter(Clock& clock, Save save, QObject* parent)
    : QObject(parent), m_clock(clock), m_save(std::move(save)) {}

HistoryWriter::~HistoryWriter() {
    endSaves();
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
    QFuture<std::optional<QString>> saving = saveNow(*record.newest);
    record.saving = saving;
    runSave(networkID, std::move(saving), record.writingNumber);
}

QFuture<std::optional<QString>> HistoryWriter::saveNow(NetworkHistory& history) {
    if (m_save)
        return m_save(history);
    QString why;
    const bool written = history.save(&why);
    return QtFuture::makeReadyFuture(written ? std::nullopt : std::optional(why));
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
        m_quitTimeSpent = ended;
        // A save running when the limit passes ends by itself soon (its wait for the lock is
        // bounded, in real time): its answer is what to tell, not that it was still running.
        std::map<QString, quint64> running;
        for (const auto& [networkID, record] : m_records) {
            if (record->writingNumber != 0)
                running.emplace(networkID, record->writingNumber);
        }
        const auto anyStillRunning = [this, &running] {
            return std::any_of(running.cbegin(), running.cend(), [this](const auto& save) {
                const auto found = m_records.find(save.first);
                return found != m_records.end() && found->second->writingNumber == save.second;
            });
        };
        bool graceEnded = false;
        QTimer::singleShot(runningSaveGrace, &limitContext, [self, &graceEnded] {
            graceEnded = true;
            if (self)
                self->m_saveEnded.resumeAll();
        });
        while (!graceEnded && anyStillRunning()) {
            co_await m_saveEnded.wait();
            if (!self)
                co_return {};
        }
    }
    QList<Unsaved> unsaved;
    for (const auto& [networkID, record] : m_records) {
        // A save still running may land yet: the writer's end waits for it and tells.
        if (!record->isUnsaved() || record->writingNumber != 0)
            continue;
        record->givenUpNumber = record->newestNumber;
        QString reason = record->failure.value_or(
            record->loading ? QStringLiteral("its stored file was still being read")
                            : QStringLiteral("its save was still being written"));
        unsaved.append(Unsaved{networkID, std::move(reason)});
    }
    co_return unsaved;
}

namespace {

// Whether the save ended by `deadline`; the event loop does not run meanwhile.
bool endsBy(const QFuture<std::optional<QString>>& saving,
            std::chrono::steady_clock::time_point deadline) {
    while (!saving.isFinished() && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(2);
    return saving.isFinished();
}

std::optional<QString> failureOf(const QFuture<std::optional<QString>>& saving) {
    if (saving.resultCount() == 0)
        return QStringLiteral("its save was cancelled");
    return saving.result();
}

}  // namespace

QList<HistoryWriter::Unsaved> HistoryWriter::endSaves() {
    const auto deadline = std::chrono::steady_clock::now() + endWaitLimit;
    const QString stillWriting = QStringLiteral("its save was still being written");
    QList<Unsaved> unsaved;
    for (const auto& [networkID, record] : m_records) {
        // Changes that waited for the stored file take it now, on this thread.
        if (!record->changes.isEmpty()) {
            NetworkHistory changed =
                record->newest ? sameRecord(*record->newest) : loadHistory(networkID);
            for (const Change& change : std::as_const(record->changes))
                change(changed);
            record->changes.clear();
            record->newest = std::move(changed);
            record->newestNumber = ++m_lastNumber;
        }
        if (!record->newest || record->newestNumber <= record->writtenNumber)
            continue;
        std::optional<QString> failure = record->failure;
        if (record->writingNumber != 0) {
            if (!endsBy(record->saving, deadline)) {
                unsaved.append(Unsaved{networkID, stillWriting});
                continue;
            }
            failure = failureOf(record->saving);
            if (!failure && record->writingNumber == record->newestNumber)
                continue;
        }
        // Once finish() has used up the quit's time, no more tries: only the running save counts.
        if (!m_quitTimeSpent) {
            const QFuture<std::optional<QString>> saving = saveNow(*record->newest);
            if (!endsBy(saving, deadline)) {
                unsaved.append(Unsaved{networkID, stillWriting});
                continue;
            }
            failure = failureOf(saving);
            if (!failure)
                continue;
        }
        if (record->givenUpNumber != record->newestNumber)
            unsaved.append(Unsaved{networkID,
                                   failure.value_or(QStringLiteral("no time was left to write it"))});
    }
    // Told once: what is left here is not written by this writer any more.
    m_records.clear();
    return unsaved;
}

}  // namespace velmora
