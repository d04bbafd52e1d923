#pragma once

#include "model/device.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// One internet block placed through the router; `until` is absent for a permanent block.
// `address` is the IPv4 address the router's rule was made for, kept where a family blocks by
// address (the device may leave or change address before the block is lifted); absent otherwise
// and in files written before it was kept.
struct BlockEntry {
    std::optional<QDateTime> until;
    QDateTime createdAt;
    std::optional<QString> address = std::nullopt;

    bool operator==(const BlockEntry&) const = default;
};

struct HistoryFileState;

// Where a record stands towards its file: the file's content as the record last loaded or saved
// it, which its next save compares with what the file holds by then. A copy is a record of its
// own: it starts where its original stood, and each takes in the other's saves as it takes in
// any other program's. Only the copy that saveHistoryInBackground() writes goes on as the same
// record.
struct HistoryOrigin {
    HistoryOrigin() = default;
    HistoryOrigin(const HistoryOrigin& other);
    HistoryOrigin& operator=(const HistoryOrigin& other);
    HistoryOrigin(HistoryOrigin&&) noexcept = default;
    HistoryOrigin& operator=(HistoryOrigin&&) noexcept = default;
    ~HistoryOrigin() = default;

    // None for a record that was made, not loaded: its first save writes it as it is.
    std::shared_ptr<const HistoryFileState> file;
};

// All that is remembered of one network; stored as one JSON file per network.
//
// The application and a command-line mode run beside it may keep the same network's history at
// once, each its own record of what it loaded. A save therefore never replaces what another
// saved after this record was loaded: it lays the record's own changes since then over what the
// file holds now (mergeHistories()), and the record then holds the result.
struct NetworkHistory {
    QString networkID;
    std::optional<QString> ssid;
    QMap<QString, Device> devices;                    // by canonical MAC
    std::optional<QMap<QString, BlockEntry>> blocks;  // absent until the first block
    // No part of the record's value.
    HistoryOrigin origin = {};

    // The fields but the origin.
    bool operator==(const NetworkHistory& other) const;

    // Writes the record, with what others saved since it was loaded, to the network's file in
    // one step, and takes in what they saved. A file that changed since and no longer decodes is
    // set aside first, as loadHistory() sets it aside. When the record cannot be encoded (a rate
    // that is not finite) or written (a full disk, a read-only folder, a symbolic link in its
    // place), or the file's lock cannot be taken (its lock file cannot be opened, or another
    // program holds it past historyLockWait), the previous file stays as it was, the record keeps
    // its own content, and the result is false with `error`, when given, saying why.
    bool save(QString* error = nullptr);
    // The same save for a record that stays as it is.
    bool save(QString* error = nullptr) const;

    // Takes in what the saves of its background copies wrote (with what they found others had
    // saved), keeping the changes made here since each copy was taken.
    void takeInSaves();
};

// A copy of the record that goes on as the same record (a plain copy starts a record of its own):
// for a holder that passes the record on to be saved and takes the saves in again.
NetworkHistory sameRecord(const NetworkHistory& history);

// Whether the two records are one line of descent: both start where the other stood, or one
// stands where saves of the other led (a holder that took in its saves). Records made, not
// loaded, are one line with each other.
bool onOneLine(const NetworkHistory& a, const NetworkHistory& b);

// `ours` with its changes since its origin laid over `waiting`, a record of another line whose
// changes are not on disk yet, as a save lays them over what another program saved: neither
// side's changes are lost. The result goes on as `ours`' line.
NetworkHistory laidOver(const NetworkHistory& ours, const NetworkHistory& waiting);

// The same save on a thread of its own, for a caller that must not wait for it (the scan, after
// every pass); takeInSaves() then brings its outcome into the caller's record. The save writes a
// copy taken now: the caller's record may change meanwhile. The saves of a record, here and
// through save(), are made in the order they were asked for: one asked for later is never
// replaced by an earlier one. The result is why the save failed, none when it was written.
QFuture<std::optional<QString>> saveHistoryInBackground(const NetworkHistory& history);
// Waits, blocking this thread, until every save saveHistoryInBackground() started has ended or
// `limit` has passed; whether they all ended. For a process about to end.
bool waitForBackgroundSaves(std::chrono::milliseconds limit);

// "networks/<identity>.json" in the application-support folder, the folder made when missing.
// ":" and "/" in the identity are written as "-", so subnet identities get a file of their own.
QString historyFileURL(const QString& networkID);
// The folder that file lives in.
QString historyFolder(const QString& networkID);

// ".<history file name>.lock" beside the history (hidden, so it is no file of the folder's
// listing): the advisory lock that every load and save of that history holds, so
// the application and a command-line mode never read or replace the file in the middle of the
// other's load or save. Holding it, they also remove what saves that were cut short (a crash,
// a power cut) left of that history: no save of it can be running then.
QString historyLockPath(const QString& historyPath);

// Why a save failed when another program held the history's lock for the whole historyLockWait.
QString historyLockHeldReason();

// The longest a load or save waits for another program's hold on the lock (one stopped in the
// middle of its save, say) before it goes on without it.
inline constexpr std::chrono::milliseconds historyLockWait{2000};

// Receives the store's word on what it did with a file the user may want back: one line each, from
// whatever thread loads or saves. The program passes them to its log; unset, they are dropped.
void setHistoryNotices(std::function<void(const QString& line)> notices);

// The stored history of the network, or a fresh record when there is none. A file that cannot be
// read or decoded is moved aside (its name gets ".unreadable-" and the time, readable by the user
// alone, and the notices a line) rather than left to be overwritten; a copy of the same content
// already set aside is not made twice, so what it holds can still be recovered. Sessions
// left open by a program that stopped are closed at the device's last sighting. Without the lock
// (see NetworkHistory::save()) the file is still read, but nothing is moved or removed, and
// `problem`, when given, says why the lock was not taken.
NetworkHistory loadHistory(const QString& networkID, QString* problem = nullptr);

// The file form: compact JSON, ISO 8601 dates in UTC with whole seconds.
std::optional<QByteArray> encodeHistory(const NetworkHistory& history);
std::optional<NetworkHistory> decodeHistory(const QByteArray& json, QString* error = nullptr);

}  // namespace velmora
