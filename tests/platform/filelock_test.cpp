/*
 * Checks the file locks that guard saved network history, using a temporary home folder. One test
 * holds the lock while a worker thread saves, and expects the save to wait and then succeed. The
 * other expects a failed lock to report why it failed: an open error or a timeout.
 */
#include "platform/filelock.h"

#include "model/networkhistory.h"
#include "support/temphome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtConcurrent>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace velmora {
namespace {

using HistoryLockTest = test::TempHomeTest;

TEST_F(HistoryLockTest, SaveWaitsForAnotherHolderOfTheHistoryLock) {
    const NetworkHistory history{QStringLiteral("aa:bb:cc:dd:ee:ff"), QStringLiteral("Home"), {}, std::nullopt};
    const QString path = historyFileURL(history.networkID);
    std::atomic<bool> saved = false;
    QFuture<void> save;
    {
        // Held only for this block; its end releases the lock, which must happen before the wait
        // for the worker below.
        const ExclusiveFileLock held(historyLockPath(path), historyLockWait);
        ASSERT_TRUE(held.isLocked());
        save = QtConcurrent::run([&] {
            history.save();
            saved = true;
        });
        // Gives the worker time to reach the lock, so an unsaved history here means it is waiting.
        QThread::msleep(200);
        EXPECT_FALSE(saved);
        EXPECT_FALSE(QFile::exists(path));
    }
    save.waitForFinished();
    EXPECT_TRUE(saved);
    EXPECT_EQ(loadHistory(history.networkID), history);
}

TEST_F(HistoryLockTest, ALockThatCannotBeOpenedOrTakenLeavesTheHolderUnlocked) {
    using namespace std::chrono_literals;
    const QString held = homePath() + QStringLiteral("/held.lock");
    const QString folder = homePath() + QStringLiteral("/folder.lock");
    ASSERT_TRUE(QDir().mkdir(folder));
    const ExclusiveFileLock holder(held, 0ms);
    ASSERT_TRUE(holder.isLocked());
    struct Case {
        QString path;
        int openError;
        bool timedOut;
    };
    // A missing parent folder and a folder in the lock's place fail on opening. The last path
    // opens, but the exclusive holder above keeps even a shared lock out, so the error stays 0 and
    // the wait runs out.
    const Case cases[] = {
        {homePath() + QStringLiteral("/no/such/folder/x.lock"), ENOENT, false},
        {folder, EISDIR, false},
        {held, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QElapsedTimer waited;
        waited.start();
        const FileLock lock(c.path, FileLock::Mode::Shared, 300ms);
        EXPECT_FALSE(lock.isLocked());
        EXPECT_EQ(lock.openError(), c.openError);
        EXPECT_EQ(lock.timedOut(), c.timedOut);
        if (c.timedOut) {
            EXPECT_GE(waited.elapsed(), 300);
        }
    }
}

}  // namespace
}  // namespace velmora
