#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace velmora::test {

// Starts a helper program of tests/support/programs and waits for its first line; true when it
// is `first`.
bool startHelper(QProcess& process, const QString& program, const QStringList& arguments,
                 const QByteArray& first);

// Another program holding a network history's lock (velmora_historylock) until release() or its
// end.
class HistoryLockHolder {
public:
    explicit HistoryLockHolder(const QString& networkID);
    ~HistoryLockHolder();
    HistoryLockHolder(const HistoryLockHolder&) = delete;
    HistoryLockHolder& operator=(const HistoryLockHolder&) = delete;

    // It holds the lock.
    bool isHolding() const { return m_holding; }
    void release();

private:
    QProcess m_process;
    bool m_holding = false;
};

}  // namespace velmora::test
