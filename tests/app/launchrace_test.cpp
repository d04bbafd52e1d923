// Launches of the program as separate processes racing for the running copy's place, with no
// network: velmora_launch runs the program's own launch without its monitor and windows. Whatever
// their timing (at one instant with no copy running, while the running copy quits, beside a copy
// whose socket lands late), one copy runs; every other launch handed its wish over to it or ended
// saying why, and a later launch reaches it. VELMORA_LAUNCH_ROUNDS sets how many rounds each test
// plays (1 when unset, as in CI).
#include "support/launchround.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

#include <signal.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class LaunchRaceTest : public ::testing::Test {
protected:
    QString socketPath() const { return m_folder.filePath(QStringLiteral("velmora.socket")); }

    // velmora_launch on the test's socket with `arguments` after it, under `wrapper`.
    LaunchRound::Start launcher(const QStringList& arguments = {},
                                const QStringList& wrapper = {}) const {
        QStringList command =
            wrapper + QStringList{QStringLiteral(VELMORA_LAUNCH), socketPath()} + arguments;
        return [command]() -> std::unique_ptr<QProcess> {
            auto process = std::make_unique<QProcess>();
            process->start(command.first(), command.mid(1));
            if (!process->waitForStarted())
                return nullptr;
            return process;
        };
    }

    // The round settled to one copy, which took the wish of every launch that handed over.
    void expectOneCopyTookEveryWish(LaunchRound& round) {
        ASSERT_EQ(round.running().size(), 1) << round.report();
        QProcess* copy = round.running().first();
        const int handedOver = expectOneCopyTakingLaterLaunches(round, socketPath(), launcher());
        EXPECT_EQ(round.output(copy).count("wish\n"), handedOver) << round.report();
    }

private:
    QTemporaryDir m_folder;
};

TEST_F(LaunchRaceTest, LaunchesAtOneInstantLeaveOneCopy) {
    for (int n = 0; n < LaunchRound::rounds(); ++n) {
        SCOPED_TRACE(testing::Message() << "round " << n);
        LaunchRound round(launcher());
        ASSERT_TRUE(round.launch(LaunchRound::launchesIn(n)));
        ASSERT_TRUE(round.settle(1, 120s)) << round.report();
        expectOneCopyTookEveryWish(round);
    }
}

// Half the launches come while the copy's quit runs its event loop (it answers that it quits),
// the other half once its loop has ended (it cannot answer). The quitting copy takes no wish.
TEST_F(LaunchRaceTest, LaunchesWhileTheCopyQuitsLeaveOneCopyOnceItHasEnded) {
    for (int n = 0; n < LaunchRound::rounds(); ++n) {
        SCOPED_TRACE(testing::Message() << "round " << n);
        LaunchRound quitting(launcher({QStringLiteral("3000"), QStringLiteral("3000")}));
        ASSERT_TRUE(quitting.launch(1));
        QProcess* first = quitting.running().value(0);
        ASSERT_TRUE(first);
        ASSERT_TRUE(quitting.waitForOutput(first, "running\n", 60s)) << quitting.report();
        ::kill(pid_t(quitting.idOf(first)), SIGTERM);
        ASSERT_TRUE(quitting.waitForOutput(first, "quitting\n", 60s)) << quitting.report();

        LaunchRound round(launcher());
        const int count = LaunchRound::launchesIn(n);
        ASSERT_TRUE(round.launch(count / 2));
        ASSERT_TRUE(quitting.waitForOutput(first, "loop ended\n", 60s)) << quitting.report();
        ASSERT_TRUE(round.launch(count - count / 2));
        ASSERT_TRUE(quitting.settle(0, 60s)) << quitting.report();
        EXPECT_EQ(first->exitCode(), 0) << quitting.report();
        EXPECT_FALSE(quitting.output(first).contains("wish")) << quitting.report();
        ASSERT_TRUE(round.settle(1, 120s)) << round.report();
        expectOneCopyTookEveryWish(round);
    }
}

// One launch's rename of its socket onto the path is held 4 s (strace's fault injection): a
// launch beside it, whether it came once the late one took the lock or at the same instant,
// never runs beside it.
TEST_F(LaunchRaceTest, ALaunchBesideACopyWhoseSocketLandsLateLeavesOneCopy) {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "needs strace";
    const QString trace = socketPath() + QStringLiteral(".trace");
    const QStringList lateRename = QStringList{QStringLiteral("env")} +
                                   renameHeldBackBy(strace, trace);
    for (const bool lateHoldsTheLockFirst : {true, false}) {
        for (int n = 0; n < LaunchRound::rounds(); ++n) {
            SCOPED_TRACE(testing::Message()
                         << "late one first " << lateHoldsTheLockFirst << ", round " << n);
            LateLaunchRace race(launcher({}, lateRename), launcher());
            ASSERT_TRUE(race.play(lateHoldsTheLockFirst, launchLockPath(socketPath()), 120s))
                << race.report();
            LaunchRound& copy = race.copy();
            LaunchRound& other = race.other();
            if (lateHoldsTheLockFirst) {
                EXPECT_EQ(&copy, &race.late) << race.beside.report();
            }
            const LaunchRound::Outcomes ended = other.outcomes();
            EXPECT_TRUE(ended.faults.isEmpty()) << other.report();
            EXPECT_EQ(ended.handedOver + ended.refused, 1) << other.report();
            ASSERT_EQ(copy.running().size(), 1) << copy.report();
            QProcess* copyProcess = copy.running().first();
            const int handedOver = expectOneCopyTakingLaterLaunches(copy, socketPath(), launcher());
            EXPECT_EQ(copy.output(copyProcess).count("wish\n"), handedOver + ended.handedOver)
                << copy.report();
            if (lateHoldsTheLockFirst) {
                // strace has ended with the copy, its record complete.
                QFile traced(trace);
                ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
                EXPECT_TRUE(traced.readAll().contains("(DELAYED)"));
            }
        }
    }
}

}  // namespace
}  // namespace velmora::test
