/*
 * Starts copies of the program as child processes, gathers what they print and sorts out how each
 * ended, so that tests can check that one copy stays and the others hand over. A round owns its
 * processes; its waits poll while the event loop runs, and each look at output first drains the
 * pipes into the round's buffers. The late-launch race is built from two rounds. The closing check
 * takes a settled round, compares the lock's holder with the survivor, sends one more launch and
 * then ends the survivor.
 */
#include "support/launchround.h"

#include "app/singleinstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>

namespace velmora::test {

int LaunchRound::rounds() {
    // A value that is not a number reads as 0, which max() lifts to one round.
    return qEnvironmentVariableIsSet("VELMORA_LAUNCH_ROUNDS")
               ? std::max(1, qEnvironmentVariableIntValue("VELMORA_LAUNCH_ROUNDS"))
               : 1;
}

int LaunchRound::launchesIn(int round) {
    // Round 0 gives 10, round 4 gives 6, and round 5 starts over at 10.
    return 10 - round % 5;
}

qint64 LaunchRound::holderOf(const QString& lockPath) {
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // A first line that is no number also converts to 0, the same answer as no holder.
    return file.readLine().trimmed().toLongLong();
}

LaunchRound::LaunchRound(Start start) : m_start(std::move(start)) {}

LaunchRound::~LaunchRound() {
    for (Launch& launch : m_launches) {
        if (launch.process->state() != QProcess::NotRunning) {
            launch.process->kill();
            launch.process->waitForFinished();
        }
    }
}

bool LaunchRound::launch(int count) {
    for (int n = 0; n < count; ++n) {
        std::unique_ptr<QProcess> process = m_start();
        // Launches started before the failure stay in the round and are still ended by its
        // destructor.
        if (!process)
            return false;
        // Taken while the process is fresh, because processId() gives 0 once it has ended.
        const qint64 id = process->processId();
        m_launches.push_back({std::move(process), id, {}, {}});
    }
    return true;
}

bool LaunchRound::settle(int survivors, std::chrono::milliseconds limit) {
    return QTest::qWaitFor([&] { return running().size() <= survivors; }, int(limit.count()));
}

bool LaunchRound::waitForOutput(QProcess* launch, const QByteArray& text,
                                std::chrono::milliseconds limit) {
    // Each check reads the pipes again, so text that arrives in pieces is matched against
    // everything collected so far.
    return QTest::qWaitFor([&] { return output(launch).contains(text); }, int(limit.count()));
}

bool LaunchRound::waitForErrors(QProcess* launch, const QByteArray& text,
                                std::chrono::milliseconds limit) {
    return QTest::qWaitFor([&] { return errors(launch).contains(text); }, int(limit.count()));
}

QList<QProcess*> LaunchRound::running() const {
    QList<QProcess*> still;
    for (const Launch& launch : m_launches) {
        // The pointers stay owned by the round and must not outlive it.
        if (launch.process->state() != QProcess::NotRunning)
            still.append(launch.process.get());
    }
    return still;
}

QByteArray LaunchRound::output(QProcess* launch) {
    readAll();
    const Launch* found = find(launch);
    return found ? found->output : QByteArray();
}

qint64 LaunchRound::idOf(QProcess* launch) {
    const Launch* found = find(launch);
    return found ? found->id : 0;
}

QByteArray LaunchRound::errors(QProcess* launch) {
    readAll();
    const Launch* found = find(launch);
    return found ? found->errors : QByteArray();
}

LaunchRound::Outcomes LaunchRound::outcomes() {
    readAll();
    Outcomes outcomes;
    for (const Launch& launch : m_launches) {
        const QProcess& process = *launch.process;
        if (process.state() != QProcess::NotRunning)
            continue;
        const bool exited = process.exitStatus() == QProcess::NormalExit;
        if (exited && process.exitCode() == 0)
            ++outcomes.handedOver;
        else if (exited && process.exitCode() == 1 &&
                 (launch.errors.startsWith("velmora: ") || launch.errors.contains("\nvelmora: ")))
            ++outcomes.refused;
        else
            outcomes.faults.append(
                QStringLiteral("process %1 ended %2 %3: %4")
                    .arg(launch.id)
                    .arg(exited ? QStringLiteral("with status") : QStringLiteral("by signal"))
                    .arg(process.exitCode())
                    .arg(QString::fromUtf8(launch.errors)));
    }
    return outcomes;
}

std::string LaunchRound::report() {
    readAll();
    std::string said;
    for (const Launch& launch : m_launches) {
        const QProcess& process = *launch.process;
        said += "launch, process " + std::to_string(launch.id) + ": ";
        if (process.state() != QProcess::NotRunning)
            said += "running";
        else
            said += (process.exitStatus() == QProcess::NormalExit ? "status " : "signal ") +
                    std::to_string(process.exitCode());
        said += "\n  out: " + launch.output.toStdString() +
                "\n  err: " + launch.errors.toStdString() + "\n";
    }
    return said;
}

LaunchRound::Launch* LaunchRound::find(QProcess* process) {
    const auto found =
        std::find_if(m_launches.begin(), m_launches.end(),
                     [process](const Launch& l) { return l.process.get() == process; });
    // Points into the vector, so the next launch() may invalidate it.
    return found == m_launches.end() ? nullptr : &*found;
}

void LaunchRound::readAll() {
    for (Launch& launch : m_launches) {
        // QProcess hands out each byte once, so the pieces are appended and kept for later
        // questions.
        launch.output += launch.process->readAllStandardOutput();
        launch.errors += launch.process->readAllStandardError();
    }
}

LateLaunchRace::LateLaunchRace(LaunchRound::Start lateStart, LaunchRound::Start besideStart)
    : late(std::move(lateStart)), beside(std::move(besideStart)) {}

bool LateLaunchRace::play(bool lateFirst, const QString& lockPath,
                          std::chrono::milliseconds limit) {
    if (!late.launch(1))
        return false;
    // A nonzero id in the lock file is the sign that the late launch holds its place; without
    // `lateFirst` the second launch follows at once.
    if (lateFirst &&
        !QTest::qWaitFor([&] { return LaunchRound::holderOf(lockPath) != 0; }, int(limit.count())))
        return false;
    if (!beside.launch(1))
        return false;
    return QTest::qWaitFor([&] { return late.running().size() + beside.running().size() <= 1; },
                           int(limit.count()));
}

QStringList renameHeldBackBy(const QString& strace, const QString& tracePath) {
    // The list opens with an environment assignment, so it has to be run by something that accepts
    // one there, such as env. Options already set are kept, with the leak switch added last so
    // that it wins. The delay is in microseconds, 4000000 being 4 s, and when=1 holds back the
    // first rename alone.
    return {QStringLiteral("ASAN_OPTIONS=") + qEnvironmentVariable("ASAN_OPTIONS") +
                QStringLiteral(":detect_leaks=0"),
            strace,
            QStringLiteral("-f"),
            QStringLiteral("-e"),
            QStringLiteral("trace=rename"),
            QStringLiteral("-e"),
            QStringLiteral("inject=rename:delay_enter=4000000:when=1"),
            QStringLiteral("-o"),
            tracePath};
}

QString launchLockPath(const QString& socketPath) {
    // Just the socket's folder matters: /run/x/a.sock gives /run/x/velmora.lock.
    return QFileInfo(socketPath).path() + QStringLiteral("/velmora.lock");
}

char answerOfTheCopy(const QString& socketPath, std::chrono::milliseconds limit) {
    QLocalSocket copy;
    copy.connectToServer(socketPath);
    // `limit` applies to each of the three waits separately, so the whole exchange can take up to
    // three times as long.
    if (!copy.waitForConnected(int(limit.count())))
        return 0;
    const char wish = static_cast<char>(SingleInstance::Wish::nothing);
    char answer = 0;
    if (copy.write(&wish, 1) != 1 || !copy.waitForBytesWritten(int(limit.count())) ||
        !copy.waitForReadyRead(int(limit.count())) || !copy.getChar(&answer))
        return 0;
    return answer;
}

namespace {

// The parent of a process, from /proc; 0 when it cannot be read.
qint64 parentOf(qint64 process) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Read whole: a file of /proc tells no size, so QFile sees its end at once.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "PPid:" is five characters, so "PPid:\t412" leaves "\t412", which trims to 412.
        if (line.startsWith("PPid:"))
            return line.mid(5).trimmed().toLongLong();
    }
    return 0;
}

}  // namespace

int expectOneCopyTakingLaterLaunches(LaunchRound& round, const QString& socketPath,
                                     const LaunchRound::Start& start) {
    const QList<QProcess*> running = round.running();
    EXPECT_EQ(running.size(), 1) << round.report();
    // Everything below works on the single survivor, so any other count ends the check here.
    if (running.size() != 1)
        return -1;
    const qint64 copy = round.idOf(running.first());
    // The copy may still be between its turn at the lock and writing its id.
    qint64 holder = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Under a wrapper such as strace the started process is the wrapper, and the lock's
            // holder is its child; hence the look at the parent.
            holder = LaunchRound::holderOf(launchLockPath(socketPath));
            return holder == copy || (holder != 0 && parentOf(holder) == copy);
        },
        60000))
        << "the lock is held by process " << holder << "\n"
        << round.report();
    // Counted while the copy still runs, so its own status 0 after SIGTERM is not mistaken for a
    // handover. With 10 launches, 9 handed over here and the later one make 10.
    const LaunchRound::Outcomes outcomes = round.outcomes();
    EXPECT_TRUE(outcomes.faults.isEmpty()) << round.report();

    // A round of its own keeps the new launch's outcome apart from the counts above.
    LaunchRound later(start);
    EXPECT_TRUE(later.launch(1));
    EXPECT_TRUE(later.settle(0, std::chrono::seconds(120))) << later.report();
    EXPECT_EQ(later.outcomes().handedOver, 1) << later.report() << round.report();
    EXPECT_TRUE(QFileInfo(socketPath).exists()) << round.report();

    // The signal goes to the holder rather than to a wrapper around it. An id of 0 would make
    // kill() signal the test's own process group.
    if (holder > 0)
        ::kill(pid_t(holder), SIGTERM);
    EXPECT_TRUE(round.settle(0, std::chrono::seconds(120))) << round.report();
    EXPECT_EQ(running.first()->exitStatus(), QProcess::NormalExit) << round.report();
    EXPECT_EQ(running.first()->exitCode(), 0) << round.report();
    return outcomes.handedOver + later.outcomes().handedOver;
}

}  // namespace velmora::test
