#include "support/routermonitortest.h"
#include "support/qtprinters.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

const QString keyringLocked = QStringLiteral(
    "Your keyring is locked, so Velmora can't read the router's sign-in. Unlock the keyring to "
    "block devices.");

class SignInKeyringTest : public RouterMonitorTest {
protected:
    QStringList signInCalls() const { return router->calls.filter(QStringLiteral("signIn ")); }

    // Blocks each device for a minute and lets the minute pass.
    void blockedAndDue(const QStringList& macs) {
        for (const QString& mac : macs)
            runTask(monitor->blockDevice(deviceWithMAC(mac), clock.now().addSecs(60)));
        clock.advance(60s);
        router->calls.clear();
    }

    const QString tabletMAC = jsonText("aa:00:00:00:00:30");
};

TEST_F(SignInKeyringTest, ALockedKeyringPromptsOnceAndIsNeverCalledAMissingSignIn) {
    scanned();
    blockedAndDue({phoneMAC});
    signIns.locked = true;

    // The first pass may ask to unlock; the user cancels. Neither the passes, the scans nor the
    // views' refreshes ask again, and the device says why its block stays.
    runTask(monitor->expireBlocks());
    for (int pass = 0; pass < 3; ++pass) {
        clock.advance(30s);
        runTask(monitor->expireBlocks());
        runTask(monitor->scan());
        monitor->refreshSignInState();
    }
    EXPECT_EQ(signIns.prompts, 1);
    EXPECT_EQ(router->calls, QStringList());
    EXPECT_EQ(monitor->signInState(), SignInState::locked);
    EXPECT_EQ(monitor->expiryError(phoneMAC),
              QStringLiteral("This block has ended but couldn't be lifted. ") + keyringLocked +
                  QStringLiteral(" Velmora will try again."));
    EXPECT_TRUE(monitor->history()->blocks->contains(phoneMAC));

    // The user's own action asks again, once; cancelled, it says the keyring is locked.
    runTask(monitor->unblockDevice(phoneMAC));
    EXPECT_EQ(signIns.prompts, 2);
    EXPECT_EQ(monitor->blockError(), keyringLocked);
    EXPECT_FALSE(monitor->blockInProgress().contains(phoneMAC));

    // Unlocked at the user's request, the next pass lifts the block and clears the device's note.
    signIns.promptUnlocks = true;
    runTask(monitor->unlockKeyring());
    EXPECT_EQ(signIns.prompts, 3);
    EXPECT_EQ(monitor->signInState(), SignInState::stored);
    runTask(monitor->expireBlocks());
    EXPECT_EQ(router->calls, conversation({QStringLiteral("unblock ") + phoneMAC,
                                           QStringLiteral("blockedMACs")}));
    EXPECT_FALSE(monitor->history()->blocks->contains(phoneMAC));
    EXPECT_EQ(monitor->expiryError(phoneMAC), std::nullopt);
}

// A save that the keyring refuses because its unlock prompt was cancelled counts as a cancelled
// prompt: the next background poll reads the keyring quietly and raises no prompt of its own.
TEST_F(SignInKeyringTest, ASaveWhosePromptIsCancelledKeepsTheNextPollFromPrompting) {
    struct Case {
        const char* what;
        qint32 storeStatus;  // what the keyring answers besides a cancelled prompt
        int savePrompts;
    } cases[] = {
        {"prompt cancelled: the keyring stays locked", keyringStatus::success, 1},
        {"prompt could not be shown", keyringStatus::promptDismissed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scanned();
        signIns.prompts = 0;
        signIns.locked = c.storeStatus == keyringStatus::success;
        signIns.storeStatus = c.storeStatus;
        runTask(monitor->saveRouterSignIn(jsonText("admin"), jsonText("changed")));
        EXPECT_EQ(signIns.prompts, c.savePrompts);
        EXPECT_EQ(monitor->routerStatus(),
                  QStringLiteral("Couldn't save to the keyring: ") +
                      keychainMessage(c.storeStatus == keyringStatus::success
                                          ? keyringStatus::locked
                                          : c.storeStatus) +
                      QStringLiteral("."));

        // The keyring is as locked as before, and the next poll is due.
        signIns.locked = true;
        const qsizetype loads = signIns.loads.size();
        clock.advance(NetworkMonitor::routerPollInterval);
        runTask(monitor->scan());
        EXPECT_EQ(signIns.prompts, c.savePrompts);
        ASSERT_GT(signIns.loads.size(), loads) << "the poll never looked the sign-in up";
        for (qsizetype i = loads; i < signIns.loads.size(); ++i)
            EXPECT_EQ(signIns.loads[i], SignInAccess::quiet);
        EXPECT_EQ(router->calls, QStringList());
        EXPECT_EQ(monitor->signInState(), SignInState::locked);

        // Until the user acts: unlocking asks once more.
        signIns.promptUnlocks = true;
        runTask(monitor->unlockKeyring());
        EXPECT_EQ(signIns.prompts, c.savePrompts + 1);
        signIns.promptUnlocks = false;
    }
}

TEST_F(SignInKeyringTest, AKeyringThatStopsAnsweringHoldsUpNothingForLong) {
    signIns.hung = true;
    QCoro::Task<> scan = monitor->scan();
    // The new network's lookup and the scan's poll share one call to the keyring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return signIns.waiting() == 1; }, 5000));
    EXPECT_TRUE(monitor->isScanning());
    clock.advance(NetworkMonitor::signInWaitLimit);
    runTask(std::move(scan));
    EXPECT_FALSE(monitor->isScanning());
    EXPECT_EQ(monitor->signInState(), SignInState::unreadable);
    EXPECT_EQ(keychainMessage(monitor->signInProblem()),
              QStringLiteral("The keyring is not answering (-25320)"));
    EXPECT_EQ(signIns.loads.size(), 0);
    EXPECT_EQ(router->calls, QStringList());

    // Later lookups do not pile up behind the unanswered one; its answer comes through.
    runTask(monitor->scan());
    monitor->refreshSignInState();
    EXPECT_EQ(signIns.waiting(), 1);
    signIns.answer();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return monitor->signInState() == SignInState::stored; }, 5000));
    EXPECT_EQ(signIns.loads, QList<SignInAccess>{SignInAccess::mayPrompt});
}

TEST_F(SignInKeyringTest, ExpiryStopsSigningInWithARefusedSignInUntilItChanges) {
    scanned();
    blockedAndDue({phoneMAC, tabletMAC});
    router->signInFailures = QList<RouterError>(5, RouterError::wrongPassword());

    // One refusal, then no sign-in for the next device nor for later passes.
    runTask(monitor->expireBlocks());
    for (int pass = 0; pass < 3; ++pass) {
        clock.advance(30s);
        runTask(monitor->expireBlocks());
    }
    EXPECT_EQ(signInCalls().size(), 1);
    const QString held = QStringLiteral(
        "This block has ended but couldn't be lifted. The router rejected the user name or "
        "password. Velmora won't sign in with it again until the sign-in is saved again in "
        "Settings (Ctrl+,).");
    EXPECT_EQ(monitor->expiryError(phoneMAC), held);
    EXPECT_EQ(monitor->expiryError(tabletMAC), held);

    // Each save is the user's go-ahead for one more try, refused here as before.
    runTask(monitor->saveRouterSignIn(jsonText("admin"), jsonText("secret")));
    runTask(monitor->expireBlocks());
    clock.advance(30s);
    runTask(monitor->expireBlocks());
    EXPECT_EQ(signInCalls().size(), 2);
    EXPECT_EQ(monitor->expiryError(phoneMAC), held);

    // A sign-in the router takes lifts every block that waited.
    router->signInFailures.clear();
    runTask(monitor->saveRouterSignIn(jsonText("admin"), jsonText("correct")));
    runTask(monitor->expireBlocks());
    EXPECT_EQ(signInCalls().size(), 4);
    EXPECT_TRUE(monitor->history()->blocks->isEmpty());
    EXPECT_EQ(monitor->expiryError(phoneMAC), std::nullopt);
    EXPECT_EQ(monitor->expiryError(tabletMAC), std::nullopt);
}

TEST_F(SignInKeyringTest, ExpiryWaitsOutTheRoutersLockOut) {
    scanned();
    blockedAndDue({phoneMAC});
    router->signInFailures = {RouterError::lockedOut(120)};
    runTask(monitor->expireBlocks());
    ASSERT_EQ(signInCalls().size(), 1);
    const std::optional<QString> error = monitor->expiryError(phoneMAC);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral(", when the router accepts sign-ins again.")))
        << error->toStdString();

    clock.advance(90s);
    runTask(monitor->expireBlocks());
    EXPECT_EQ(signInCalls().size(), 1);
    clock.advance(30s);
    runTask(monitor->expireBlocks());
    EXPECT_EQ(signInCalls().size(), 2);
    EXPECT_FALSE(monitor->history()->blocks->contains(phoneMAC));
}

TEST_F(SignInKeyringTest, ExpiryWithNothingDueLeavesTheKeyringAlone) {
    scanned();
    runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(600)));
    const qsizetype loads = signIns.loads.size();
    runTask(monitor->expireBlocks());
    EXPECT_EQ(signIns.loads.size(), loads);
}

}  // namespace
}  // namespace velmora::test
