/*
 * Runs helper programs as child processes, so that a test can have another process hold a lock,
 * write blocks or act as a monitor beside it. Each wrapper waits for an agreed first line before
 * it counts as started; the writer and the monitor then trade one line out for one line back.
 * Closing the child's input is the signal to end.
 */
#include "support/historyprograms.h"

#include <QCoroProcess>

#include <chrono>

namespace velmora::test {

// Each wait has its own limit of 30 seconds. On false the child may still be running, for instance
// after a different first line, so the caller must still end it.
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
    // A child that ignores the end of its input is killed; the wait after that lets the process
    // finish before its QProcess goes away.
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

// Can be called again, as the destructor does, because a child that has already ended is left
// alone.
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

MonitorProgram::MonitorProgram(const QString& gatewayMAC, const RouterSignIn& signIn,
                               const QDateTime& now, const QList<const FakeHttpServer*>& servers) {
    QStringList arguments{gatewayMAC, signIn.user, signIn.password,
                          QString::number(now.toSecsSinceEpoch())};
    for (const FakeHttpServer* server : servers) {
        const bool secure = server->scheme() == FakeHttpServer::Scheme::https;
        // Gives scheme, the port being stood in for and the real port, such as "https:443:50123".
        arguments.append((secure ? QStringLiteral("https:") : QStringLiteral("http:")) +
                         QString::number(server->standsForPort()) + u':' +
                         QString::number(server->port()));
    }
    m_running = startHelper(m_process, QStringLiteral(VELMORA_MONITORLIFTS), arguments, "ready");
}

MonitorProgram::~MonitorProgram() {
    endHelper(m_process);
}

// The command is taken by value because the coroutine may be suspended while the caller's argument
// goes away. Waiting with co_await keeps this process's event loop running. An empty answer means
// failure.
QCoro::Task<QByteArray> MonitorProgram::ask(QByteArray command) {
    if (!m_running)
        co_return QByteArray();
    m_process.write(command + '\n');
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running)
            co_return QByteArray();
        const bool ready = co_await qCoro(m_process).waitForReadyRead(std::chrono::seconds(30));
        if (!ready && !m_process.canReadLine())
            co_return QByteArray();
    }
    const QByteArray answer = m_process.readLine().trimmed();
    co_return answer;
}

}  // namespace velmora::test
