#include "support/historyprograms.h"

namespace velmora::test {

bool startHelper(QProcess& process, const QString& program, const QStringList& arguments,
                 const QByteArray& first) {
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return false;
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return false;
    }
    return process.readLine().trimmed() == first;
}

namespace {

// Ends a helper's input, which ends the helper, and waits for it.
void endHelper(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(30000);
}

QByteArray secondsOrNone(const std::optional<QDateTime>& time) {
    return time ? QByteArray::number(time->toSecsSinceEpoch()) : QByteArray("-");
}

}  // namespace

HistoryLockHolder::HistoryLockHolder(const QString& networkID) {
    m_holding = startHelper(m_process, QStringLiteral(VELMORA_HISTORYLOCK), {networkID}, "locked");
}

HistoryLockHolder::HistoryLockHolder(const QString& networkID, std::chrono::milliseconds holdFor) {
    m_holding = startHelper(m_process, QStringLiteral(VELMORA_HISTORYLOCK),
                            {networkID, QString::number(holdFor.count())}, "locked");
}

HistoryLockHolder::~HistoryLockHolder() {
    release();
}

void HistoryLockHolder::release() {
    endHelper(m_process);
    m_holding = false;
}

HistoryBlockWriter::HistoryBlockWriter(const QString& networkID) {
    m_running = startHelper(m_process, QStringLiteral(VELMORA_HISTORYBLOCKS), {networkID}, "ready");
}

HistoryBlockWriter::~HistoryBlockWriter() {
    endHelper(m_process);
}

bool HistoryBlockWriter::record(const QString& mac, const BlockEntry& entry) {
    const QByteArray address = entry.address.value_or(QStringLiteral("-")).toUtf8();
    return send("block " + mac.toUtf8() + ' ' + secondsOrNone(entry.createdAt) + ' ' +
                secondsOrNone(entry.until) + ' ' + address);
}

bool HistoryBlockWriter::remove(const QString& mac) {
    return send("unblock " + mac.toUtf8());
}

bool HistoryBlockWriter::send(const QByteArray& line) {
    if (!m_running)
        return false;
    m_process.write(line + '\n');
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(30000))
            return false;
    }
    return m_process.readLine().trimmed() == "saved";
}

}  // namespace velmora::test
