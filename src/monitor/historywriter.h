#pragma once

#include "model/networkhistory.h"
#include "monitor/waitingtasks.h"
#include "platform/clock.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

// The one road of every network's history to its file. Each change hands the whole record over;
// the writer keeps only the newest record of each network and writes one save at a time, so a
// burst of changes behind another program's lock makes one save, not one wait per change. A save
// that fails keeps the record, and it is tried again after a wait that grows from
// firstRetryWait to longestRetryWait until it lands, also once the program has left that network.
// Main thread only; the saves themselves run where `save` runs them.
class HistoryWriter : public QObject {
    Q_OBJECT
public:
    // Writes a record and says why it failed; none when it was written.
    using Save = std::function<QFuture<std::optional<QString>>(const NetworkHistory&)>;
    using Change = std::function<void(NetworkHistory&)>;

    static constexpr std::chrono::milliseconds firstRetryWait{1000};
    static constexpr std::chrono::milliseconds longestRetryWait{60000};

    // How long finish() waits past its limit, in real time, for a save running then to end.
    static constexpr std::chrono::milliseconds runningSaveGrace{5000};
    // How long the writer's end waits for the saves it still holds.
    static constexpr std::chrono::milliseconds endWaitLimit{10000};

    // Without `save` every save is written at once, on this thread. What is not written when the
    // writer goes is written then (endSaves()).
    HistoryWriter(Clock& clock, Save save, QObject* parent = nullptr);
    ~HistoryWriter() override;

    // Takes `history` as the newest record of its network and writes it as soon as no save of
    // that network runs. Returns the change's number, for outcome().
    // A record of another line of descent than an unsaved one of its network (loaded from the
    // file while that one waited) is laid over it, never put in its place (laidOverUnsaved()).
    quint64 hand(const NetworkHistory& history);
    // `history` laid over the network's unsaved record where that is of another line of descent;
    // none where there is no such record. A holder that hands its record takes this first, so
    // that it goes on from what is written.
    std::optional<NetworkHistory> laidOverUnsaved(const NetworkHistory& history) const;
    // Makes `change` on the newest record of the network: the one handed here that is not on
    // disk yet, else the stored file, loaded off this thread. Then hands it on.
    void amend(const QString& networkID, Change change);
    // The answer to the first save of the network that holds change `number`: none when it was
    // written, else why not. Later tries of a failed save do not count.
    QCoro::Task<std::optional<QString>> outcome(QString networkID, quint64 number);
    // The answer to the first save that holds every change made so far, also those that wait for
    // the stored file.
    QCoro::Task<std::optional<QString>> flush(QString networkID);
    // The network's newest record: the one not on disk yet (a network entered again goes on from
    // it rather than from its file), else its stored file. Changes that wait for the stored file,
    // or are handed while it is read, are waited for and taken.
    QCoro::Task<NetworkHistory> load(QString networkID);
    // The network's stored file, read off this thread when saves are written off it.
    QCoro::Task<NetworkHistory> loadFile(QString networkID) const;
    // The number of the newest change handed for the network; 0 when there is none to write.
    quint64 newestChange(const QString& networkID) const;
    // Whether a change of the network is not on disk yet.
    bool isUnsaved(const QString& networkID) const;
    // The newest record of the network while it is not on disk.
    std::optional<NetworkHistory> unsavedRecord(const QString& networkID) const;

    // A network whose newest change could not be written by a deadline.
    struct Unsaved {
        QString networkID;
        QString reason;
        bool operator==(const Unsaved&) const = default;
    };
    // The program ends: every unsaved record is tried now, and again after failures, until all
    // are written or `limit` has passed; a save running then is let end, for up to
    // runningSaveGrace. Returns what is still not written, and why; a save still running after
    // that is left to endSaves(), which sees how it ends.
    QCoro::Task<QList<Unsaved>> finish(std::chrono::milliseconds limit);
    // The writer's end, on this thread without the event loop, for at most endWaitLimit: waits
    // for each running save, then makes one try of a newer or failed record (none once finish()
    // ran out of its time). Returns what is still not written and was not told by
    // finish(), and why. Afterwards the writer holds nothing; the destructor calls it.
    QList<Unsaved> endSaves();

Q_SIGNALS:
    // A save of the network was written; isUnsaved() tells whether a newer change waits.
    void written(const QString& networkID);
    // A save of the network failed; its newest change waits for the next try.
    void failed(const QString& networkID, const QString& reason);

private:
    struct Record;

    Record& recordOf(const QString& networkID);
    void startSave(const QString& networkID);
    // Starts a save of `history` with `save`, or writes it at once without.
    QFuture<std::optional<QString>> saveNow(NetworkHistory& history);
    QCoro::Task<> runSave(QString networkID, QFuture<std::optional<QString>> saving,
                          quint64 number);
    void saveEnded(const QString& networkID, quint64 number, const std::optional<QString>& failure);
    void retryLater(const QString& networkID);
    QCoro::Task<> loadForChanges(QString networkID);
    // Whether changes of the network wait for its stored file to be read.
    bool waitsForFile(const QString& networkID) const;

    Clock& m_clock;
    Save m_save;
    std::map<QString, std::unique_ptr<Record>> m_records;
    // Every save's end lets these go.
    WaitingTasks m_saveEnded;
    quint64 m_lastNumber = 0;
    // finish() ended by its limit.
    bool m_quitTimeSpent = false;
};

}  // namespace velmora
