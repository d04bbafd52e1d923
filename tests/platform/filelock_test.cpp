#include "platform/filelock.h"

#include "model/networkhistory.h"
#include "support/temphome.h"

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
        const ExclusiveFileLock held(historyLockPath(path), historyLockWait);
        ASSERT_TRUE(held.isLocked());
        save = QtConcurrent::run([&] {
            history.save();
            saved = true;
        });
        QThread::msleep(200);
        EXPECT_FALSE(saved);
        EXPECT_FALSE(QFile::exists(path));
    }
    save.waitForFinished();
    EXPECT_TRUE(saved);
    EXPECT_EQ(loadHistory(history.networkID), history);
}

TEST_F(HistoryLockTest, MissingFolderLeavesTheHolderUnlocked) {
    const ExclusiveFileLock lock(homePath() + QStringLiteral("/no/such/folder/x.lock"), historyLockWait);
    EXPECT_FALSE(lock.isLocked());
}

}  // namespace
}  // namespace velmora
