#pragma once

#include "model/networkhistory.h"
#include "router/signinstore.h"
#include "support/fakehttpserver.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace velmora::test {

// Starts a helper program of tests/support/programs and waits for its first line; true when it
// is `first`.
bool startHelper(QProcess& process, const QString& program, const QStringList& arguments,
                 const QByteArray& first);

// Another program holding a network history's lock (velmora_historylock) until release() or its
// end, or for `holdFor` by itself.
class HistoryLockHolder {
public:
    explicit HistoryLockHolder(const QString& networkID);
    HistoryLockHolder(const QString& networkID, std::chrono::milliseconds holdFor);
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

// Another program writing block records into a network's history (velmora_historyblocks), as
// one that blocks and unblocks devices on the same router would: each call waits for its save.
class HistoryBlockWriter {
public:
    explicit HistoryBlockWriter(const QString& networkID);
    ~HistoryBlockWriter();
    HistoryBlockWriter(const HistoryBlockWriter&) = delete;
    HistoryBlockWriter& operator=(const HistoryBlockWriter&) = delete;

    bool isRunning() const { return m_running; }
    // True once the file holds the record, or no longer holds it.
    bool record(const QString& mac, const BlockEntry& entry);
    bool remove(const QString& mac);

private:
    bool send(const QByteArray& line);

    QProcess m_process;
    bool m_running = false;
};

// A second program keeping the history with a monitor of its own (velmora_monitorlifts), on the
// fake routers `servers` listen as, its wall time starting at `now`.
class MonitorProgram {
public:
    MonitorProgram(const QString& gatewayMAC, const RouterSignIn& signIn, const QDateTime& now,
                   const QList<const FakeHttpServer*>& servers);
    ~MonitorProgram();
    MonitorProgram(const MonitorProgram&) = delete;
    MonitorProgram& operator=(const MonitorProgram&) = delete;

    bool isRunning() const { return m_running; }
    // Runs one command of the program and gives its answer ("done", or "done: " and its block
    // error; empty when none came). The event loop runs meanwhile, so that the fake routers of
    // this process answer the program.
    QCoro::Task<QByteArray> ask(QByteArray command);

private:
    QProcess m_process;
    bool m_running = false;
};

}  // namespace velmora::test
