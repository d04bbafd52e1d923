// The application itself launched as a user launches it (no option), as separate processes on
// this computer of the lab, whatever the timing: several at one instant with no copy running;
// several while the running copy quits, its quit held by another program's lock on the history;
// one whose socket lands late (its rename held 4 s by strace) beside another; and with odd
// things left at the socket's path. Each time one copy runs; every other launch handed its wish
// over to it or ended saying why; and a later launch reaches it. VELMORA_LAUNCH_ROUNDS sets how
// many rounds each racing test plays (1 when unset, as in CI).
#include "model/networkhistory.h"
#include "support/historyprograms.h"
#include "support/labapplication.h"
#include "support/labtest.h"
#include "support/launchround.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>

#include <signal.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class LaunchesLabTest : public LabTest {
protected:
    // This computer and its gateway; `test` numbers the gateway, one per test.
    Lab* buildLaunchLab(int test) {
        LabConfig config;
        config.gatewayMAC = QStringLiteral("02:00:5e:49:%1:01").arg(test, 2, 16, QChar(u'0'));
        config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
        return buildLab(config);
    }

    // A home for the program, with a manufacturer list so that it downloads nothing.
    static std::unique_ptr<QTemporaryDir> makeHome() {
        auto home = std::make_unique<QTemporaryDir>();
        if (!home->isValid() ||
            !writeLabVendorCache(home->path(), "00:1B:63\tApple\tApple, Inc.\n"))
            return nullptr;
        return home;
    }

    static LaunchRound::Start launcher(Lab& lab, const QString& home,
                                       const QStringList& wrapper = {}) {
        return [&lab, home, wrapper] {
            return lab.start(lab.thisComputer(), LabApplication::command(home, wrapper));
        };
    }

    static QString socketPath(const QString& home) {
        return LabApplication::runtimeFolder(home) + QStringLiteral("/velmora.socket");
    }

    // Runs `body` with the program's folders under `home`, as the program there sees them.
    static void asTheProgramUnder(const QString& home, const std::function<void()>& body) {
        const QByteArray ownData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", ownData); });
        body();
    }

    // Whether `process` has the file at `path` open: a save that tries the history's lock has.
    static bool hasOpen(qint64 process, const QString& path) {
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(process));
        const QStringList entries =
            descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (QFile::symLinkTarget(descriptors.filePath(entry)) == path)
                return true;
        }
        return false;
    }
};

TEST_F(LaunchesLabTest, LaunchesAtOneInstantLeaveOneCopy) {
    Lab* lab = buildLaunchLab(1);
    ASSERT_TRUE(lab);
    for (int n = 0; n < LaunchRound::rounds(); ++n) {
        SCOPED_TRACE(testing::Message() << "round " << n);
        const std::unique_ptr<QTemporaryDir> home = makeHome();
        ASSERT_TRUE(home);
        const int count = LaunchRound::launchesIn(n);
        QElapsedTimer settling;
        settling.start();
        LaunchRound round(launcher(*lab, home->path()));
        ASSERT_TRUE(round.launch(count));
        ASSERT_TRUE(round.settle(1, 240s)) << round.report();
        const LaunchRound::Outcomes outcomes = round.outcomes();
        std::cout << "[  MEASURED] " << count << " launches at one instant: one copy, "
                  << outcomes.handedOver << " handed over, " << outcomes.refused
                  << " refused, settled in " << settling.elapsed() << " ms\n";
        expectOneCopyTakingLaterLaunches(round, socketPath(home->path()),
                                         launcher(*lab, home->path()));
    }
}

// Another program holds the history's lock, so the running copy's quit waits for its save.
// Half the launches come while the quit runs its event loop (the copy answers that it quits),
// the other half once it no longer answers (its last waits, or its end).
TEST_F(LaunchesLabTest, LaunchesWhileTheCopyQuitsLeaveOneCopyOnceItHasEnded) {
    Lab* lab = buildLaunchLab(2);
    ASSERT_TRUE(lab);
    for (int n = 0; n < LaunchRound::rounds(); ++n) {
        SCOPED_TRACE(testing::Message() << "round " << n);
        const std::unique_ptr<QTemporaryDir> home = makeHome();
        ASSERT_TRUE(home);
        const QString socket = socketPath(home->path());
        std::unique_ptr<HistoryLockHolder> holder;
        QString historyLock;
        asTheProgramUnder(home->path(), [&] {
            holder = std::make_unique<HistoryLockHolder>(lab->gateway().mac);
            historyLock = historyLockPath(historyFileURL(lab->gateway().mac));
        });
        ASSERT_TRUE(holder->isHolding());

        LaunchRound quitting(launcher(*lab, home->path()));
        ASSERT_TRUE(quitting.launch(1));
        QProcess* first = quitting.running().value(0);
        ASSERT_TRUE(first);
        const qint64 firstID = quitting.idOf(first);
        // Its first scan's save waits behind the other program's lock.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasOpen(firstID, historyLock); }, 240000))
            << quitting.report();
        QElapsedTimer quit;
        quit.start();
        ::kill(pid_t(firstID), SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerOfTheCopy(socket, 2s) == 'q'; }, 60000))
            << quitting.report();

        LaunchRound round(launcher(*lab, home->path()));
        const int count = LaunchRound::launchesIn(n);
        ASSERT_TRUE(round.launch(count / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerOfTheCopy(socket, 1s) == 0; }, 60000))
            << quitting.report();
        ASSERT_TRUE(round.launch(count - count / 2));
        ASSERT_TRUE(quitting.settle(0, 120s)) << quitting.report();
        const qint64 quitMs = quit.elapsed();
        EXPECT_EQ(first->exitStatus(), QProcess::NormalExit) << quitting.report();
        EXPECT_EQ(first->exitCode(), 0) << quitting.report();
        ASSERT_TRUE(round.settle(1, 240s)) << round.report();
        const LaunchRound::Outcomes outcomes = round.outcomes();
        std::cout << "[  MEASURED] " << count << " launches during a quit of " << quitMs
                  << " ms: one copy, " << outcomes.handedOver << " handed over, "
                  << outcomes.refused << " refused\n";
        holder->release();
        expectOneCopyTakingLaterLaunches(round, socket, launcher(*lab, home->path()));
    }
}

// The rename of one launch's socket onto its path is held 4 s (strace's fault injection); a
// second launch comes once the late one holds the lock, or at the same instant.
TEST_F(LaunchesLabTest, ALaunchBesideACopyWhoseSocketLandsLateLeavesOneCopy) {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "needs strace";
    Lab* lab = buildLaunchLab(3);
    ASSERT_TRUE(lab);
    for (const bool lateHoldsTheLockFirst : {true, false}) {
        for (int n = 0; n < LaunchRound::rounds(); ++n) {
            SCOPED_TRACE(testing::Message()
                         << "late one first " << lateHoldsTheLockFirst << ", round " << n);
            const std::unique_ptr<QTemporaryDir> home = makeHome();
            ASSERT_TRUE(home);
            const QString socket = socketPath(home->path());
            const QString trace = home->filePath(QStringLiteral("rename.trace"));
            LateLaunchRace race(launcher(*lab, home->path(), renameHeldBackBy(strace, trace)),
                                launcher(*lab, home->path()));
            ASSERT_TRUE(race.play(lateHoldsTheLockFirst, launchLockPath(socket), 240s))
                << race.report();
            LaunchRound& copy = race.copy();
            LaunchRound& other = race.other();
            if (lateHoldsTheLockFirst) {
                EXPECT_EQ(&copy, &race.late) << race.beside.report();
            }
            const LaunchRound::Outcomes ended = other.outcomes();
            EXPECT_TRUE(ended.faults.isEmpty()) << other.report();
            EXPECT_EQ(ended.handedOver + ended.refused, 1) << other.report();
            expectOneCopyTakingLaterLaunches(copy, socket, launcher(*lab, home->path()));
            if (lateHoldsTheLockFirst) {
                // strace ended with the copy, its record complete.
                QFile traced(trace);
                ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
                const QByteArray record = traced.readAll();
                EXPECT_TRUE(record.contains("velmora.socket\") = 0 (DELAYED)")) << record.data();
            }
        }
    }
}

// What a copy that ended left at the socket's path: the first launch runs as the one copy;
// later launches hand over to it, or, where it cannot listen (a folder), end saying why.
TEST_F(LaunchesLabTest, WhateverIsLeftAtTheSocketPathOneCopyRuns) {
    Lab* lab = buildLaunchLab(4);
    ASSERT_TRUE(lab);
    // Each leaves its thing at the socket's path of the program under `home`.
    const auto killedCopy = [&](const QString& home) {
        LaunchRound killed(launcher(*lab, home));
        if (!killed.launch(1))
            return false;
        const qint64 id = killed.idOf(killed.running().value(0));
        const QString socket = socketPath(home);
        if (!QTest::qWaitFor(
                [&] {
                    return LaunchRound::holderOf(launchLockPath(socket)) == id &&
                           answerOfTheCopy(socket, 2s) == 'a';
                },
                120000))
            return false;
        ::kill(pid_t(id), SIGKILL);
        return killed.settle(0, 60s) && QFileInfo::exists(socket);
    };
    const struct {
        const char* name;
        std::function<bool(const QString&)> leave;
        bool reachable;
    } leftovers[] = {
        {"the socket of a copy killed by SIGKILL", killedCopy, true},
        {"a plain file",
         [](const QString& home) {
             QFile file(socketPath(home));
             return file.open(QIODevice::WriteOnly);
         },
         true},
        {"a folder", [](const QString& home) { return QDir().mkdir(socketPath(home)); }, false},
    };
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.name);
        const std::unique_ptr<QTemporaryDir> home = makeHome();
        ASSERT_TRUE(home);
        const QString socket = socketPath(home->path());
        ASSERT_FALSE(LabApplication::command(home->path()).isEmpty());  // makes the folder
        ASSERT_TRUE(leftover.leave(home->path()));

        LaunchRound round(launcher(*lab, home->path()));
        ASSERT_TRUE(round.launch(1));
        QProcess* copy = round.running().value(0);
        ASSERT_TRUE(copy);
        const qint64 copyID = round.idOf(copy);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return LaunchRound::holderOf(launchLockPath(socket)) == copyID; }, 120000))
            << round.report();
        if (leftover.reachable) {
            expectOneCopyTakingLaterLaunches(round, socket, launcher(*lab, home->path()));
            continue;
        }
        ASSERT_TRUE(round.waitForErrors(copy, "velmora: ", 60s)) << round.report();
        EXPECT_TRUE(round.errors(copy).contains(socket.toUtf8())) << round.report();
        LaunchRound later(launcher(*lab, home->path()));
        ASSERT_TRUE(later.launch(1));
        ASSERT_TRUE(later.settle(0, 120s)) << later.report();
        EXPECT_EQ(later.outcomes().refused, 1) << later.report();
        EXPECT_TRUE(later.report().find("(process " + std::to_string(copyID) + ")") !=
                    std::string::npos)
            << later.report();
        EXPECT_EQ(round.running().size(), 1) << round.report();
        ::kill(pid_t(copyID), SIGTERM);
        ASSERT_TRUE(round.settle(0, 120s)) << round.report();
        EXPECT_EQ(copy->exitCode(), 0) << round.report();
    }
}

}  // namespace
}  // namespace velmora::test
