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

HistoryLockHolder::HistoryLockHolder(const QString& networkID) {
    m_holding = startHelper(m_process, QStringLiteral(VELMORA_HISTORYLOCK), {networkID}, "locked");
}

HistoryLockHolder::~HistoryLockHolder() {
    release();
}

void HistoryLockHolder::release() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }
    m_holding = false;
}

}  // namespace velmora::test
