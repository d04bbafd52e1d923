/*
 * Checks what blocking and unblocking a device does to the router, the network's saved history,
 * the monitor's error and its set of blocked MACs. The tests script failures into a fake router,
 * start a change as a coroutine, and move a manual clock to let delays and retries run out. They
 * then compare the router's recorded calls with the record in memory and the one loaded again from
 * disk. Record and router list are checked separately, since a record can exist for a block that
 * the list does not show, as after a lost answer. Scripted failures must be in place before the
 * change that is to meet them.
 */
#include "monitor/quitwait.h"
#include "support/routermonitortest.h"
#include "support/qtprinters.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Counted in the router's log to prove that a change is retried once, even when the second session
// ends too.
const QString retryLine = QStringLiteral("session expired during change; signing in again and retrying");

// "aa:00:00:00:00:0<n>", built at run time as a MAC read from a history is.
QString testMAC(int n) {
    // The number is padded to two decimal digits, so 7 ends in "07" and 77 in "77". Numbers from 0
    // to 99 keep the MAC well formed, and their MACs sort in numeric order, which the comparisons
    // of map keys below rely on.
    return QStringLiteral("aa:00:00:00:00:%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Starts each test from a monitor that has already scanned, and counts how often the set of
// devices being changed is announced as different.
class BlockChangeTest : public RouterMonitorTest {
protected:
    // The signal is connected after the scan, so the count starts at zero for the test's own
    // changes.
    void SetUp() override {
        RouterMonitorTest::SetUp();
        scanned();
        QObject::connect(monitor.get(), &NetworkMonitor::blockInProgressChanged,
                         [this] { ++inProgressChanges; });
    }

    // Counts signals, not devices: a change that marks its device and later clears it adds two.
    // Four such changes therefore give 8.
    int inProgressChanges = 0;
    const Device phone = deviceWithMAC(phoneMAC);
};

// The monitor turns these two devices away before it contacts the router or marks anything as in
// progress, and it does so without an error. A signal count of zero shows that they were not even
// marked for a moment.
TEST_F(BlockChangeTest, ThisComputerAndTheGatewayAreLeftAlone) {
    for (const QString& mac : {thisMAC, gatewayMAC}) {
        runTask(monitor->blockDevice(monitor->history()->devices.value(mac), std::nullopt));
        EXPECT_TRUE(router->calls.isEmpty());
        EXPECT_FALSE(monitor->blockError());
        EXPECT_EQ(inProgressChanges, 0);
    }
}

// The cases share one monitor, so their order matters. The two that leave the router paused come
// last, and the final one empties the sign-in store, which the loop does not fill again.
TEST_F(BlockChangeTest, FailedChangesSetTheirSentenceAndRecordNothing) {
    struct Case {
        const char* what;
        std::function<void()> script;
        QString error;
        QStringList calls;
        bool paused = false;
    };
    const QString unsupported = QStringLiteral("This router model isn't supported yet.");
    // The fake router logs a block as the MAC followed by the device's name, so the expected text
    // needs both. An unblock is logged with the MAC alone.
    const QString blockCall = QStringLiteral("block ") + phoneMAC + QStringLiteral(" Kid's tablet");
    const Case cases[] = {
        {"no router answers", [&] { router->answers = false; }, unsupported,
         {QStringLiteral("detect 192.168.1.1")}},
        {"family cannot block", [&] { router->canBlock = false; }, unsupported, conversation({})},
        {"router refuses the change",
         [&] { router->changeFailures = {RouterError::unexpected(QStringLiteral("The filter is full."))}; },
         QStringLiteral("The filter is full."),
         conversation({blockCall, QStringLiteral("blockedMACs")})},
        {"router refuses the sign-in", [&] { router->signInFailures = {RouterError::wrongPassword()}; },
         QStringLiteral("The router rejected the user name or password."), conversation({}), true},
        {"no sign-in stored", [&] { signIns.signIns.clear(); },
         QStringLiteral("Add your router's sign-in in Settings (Ctrl+,) to block devices."), {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the calls makes the expected list cover this case alone. The two switches below
        // are turned back on because earlier scripts turned them off for good, unlike the failure
        // lists.
        router->calls.clear();
        router->answers = true;
        router->canBlock = true;
        c.script();
        runTask(monitor->blockDevice(phone, clock.now().addSecs(900)));
        EXPECT_EQ(monitor->blockError(), c.error);
        EXPECT_EQ(router->calls, c.calls);
        EXPECT_EQ(monitor->routerPaused(), c.paused);
        // The blocks are an optional map. A failed first block must leave no map at all, not an
        // empty one.
        EXPECT_FALSE(monitor->history()->blocks);
        EXPECT_TRUE(monitor->blockInProgress().isEmpty());
        EXPECT_FALSE(monitor->routerInUse());
    }
    // Without a sign-in the device was never marked as in progress.
    EXPECT_EQ(inProgressChanges, 8);
    EXPECT_TRUE(routerLogText().contains(QStringLiteral("BLOCK ERROR: The filter is full.")));
}

// With one expiry the first attempt fails and the second succeeds. With two, the retry fails as
// well and the change ends with an error instead of a third attempt. The calls are the same in
// both runs, since the router's list is read after the second attempt either way.
TEST_F(BlockChangeTest, ASessionThatEndsIsRetriedOnceAfterTwoSeconds) {
    const QString blockCall = QStringLiteral("block ") + phoneMAC + QStringLiteral(" Kid's tablet");
    for (int expiries : {1, 2}) {
        SCOPED_TRACE(expiries);
        // The log would otherwise carry the retry line of the first run into the second and make
        // the count 2.
        QFile::remove(routerLogPath());
        router->calls.clear();
        router->blocked.clear();
        for (int i = 0; i < expiries; ++i)
            router->changeFailures.append(RouterError::sessionExpired());

        // The coroutine runs at once up to its first wait, so the first attempt is already in the
        // calls when this returns. The task is kept so that it can be run to its end after the
        // clock has moved.
        QCoro::Task<> block = monitor->blockDevice(phone, std::nullopt);
        EXPECT_EQ(router->calls, conversation({blockCall}));
        // One millisecond short of the two seconds nothing more may have been sent: the calls are
        // still the four of the first conversation. The next millisecond starts the retry.
        clock.advance(1999ms);
        EXPECT_EQ(router->calls.size(), 4);
        clock.advance(1ms);
        runTask(std::move(block));

        // The retry signs in again without detecting the router a second time, so it adds four
        // calls to the first four.
        QStringList expected = conversation({blockCall});
        expected << QStringLiteral("signIn admin secret") << blockCall
                 << QStringLiteral("blockedMACs") << QStringLiteral("signOut");
        EXPECT_EQ(router->calls, expected);
        EXPECT_EQ(routerLogText().count(retryLine), 1);
        if (expiries == 1) {
            EXPECT_FALSE(monitor->blockError());
            EXPECT_EQ(monitor->blockedMACs(), QSet<QString>{phoneMAC});
            EXPECT_TRUE(monitor->history()->blocks->contains(phoneMAC));
        } else {
            EXPECT_EQ(monitor->blockError(),
                      QStringLiteral("The router ended the session before the change was saved."));
        }
    }
}

TEST_F(BlockChangeTest, ABlockWhoseReadBackFailsStillCounts) {
    router->blocked = {testMAC(77)};
    // Unblocking a MAC that is not on the router's list serves here to make the monitor read that
    // list, which gives a known set to compare with later.
    runTask(monitor->unblockDevice(testMAC(99)));
    const QSet<QString> before = monitor->blockedMACs();
    // This failure leaves an error behind, so that the check after the next block shows the error
    // being cleared and not merely absent.
    router->changeFailures = {RouterError::unreachable(QStringLiteral("timed out"))};
    runTask(monitor->blockDevice(phone, std::nullopt));
    ASSERT_TRUE(monitor->blockError());

    router->readBackFailures = {RouterError::unexpected(QStringLiteral("unreadable"))};
    runTask(monitor->blockDevice(phone, std::nullopt));
    EXPECT_FALSE(monitor->blockError());
    // The set comes from the last list that could be read, so it still lacks the phone. The record
    // below is what shows that the block counts.
    EXPECT_EQ(monitor->blockedMACs(), before);
    EXPECT_EQ(loadHistory(gatewayMAC).blocks->value(phoneMAC),
              (BlockEntry{std::nullopt, clock.now()}));
}

// Once the change has reached the router, the router's list is read whatever it answered: a
// block's record, with its end, goes only when the router refused the change and its list does
// not show the block.
TEST_F(BlockChangeTest, AFailedBlockKeepsItsRecordUnlessRefusedAndNotListed) {
    // The first error is an answer from the router, the second the loss of one. A lost answer
    // leaves open whether the change was made, so its record stays even when the list lacks the
    // phone.
    const RouterError refused = RouterError::unexpected(QStringLiteral("The router refused (500)."));
    const RouterError lost = RouterError::unreachable(QStringLiteral("connection reset"));
    const RouterError unread = RouterError::unexpected(QStringLiteral("No list (500)."));
    // The first and last cases throw the same refusal and read the same list. They differ in the
    // mark that the router had already taken the change, and that alone turns a dropped record
    // into a kept one.
    const struct {
        const char* what;
        QList<std::optional<RouterError>> before;  // thrown before the change is made
        QList<std::optional<RouterError>> after;   // thrown once it is made
        QList<std::optional<RouterError>> readBack;
        bool recorded;
        // The list read after it shows the block: the router's answer goes to its log only.
        bool shown = false;
    } cases[] = {
        {"refused, not listed", {refused}, {}, {}, false},
        {"made, then answered with an error", {}, {refused}, {}, true, true},
        {"made, answer lost", {}, {lost}, {}, true, true},
        {"refused, list unreadable", {refused}, {}, {unread}, true},
        {"answer lost, not listed", {lost}, {}, {}, true},
        {"taken, not listed yet", {refused.afterChangeTaken()}, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        router->blocked.clear();
        // Removes a record kept by the case before. Nothing in the loop moves the clock, so every
        // case computes the same end, and a leftover record would pass for a new one.
        runTask(monitor->unblockDevice(phoneMAC));
        router->changeFailures = c.before;
        router->failuresAfterChange = c.after;
        router->readBackFailures = c.readBack;
        const QDateTime until = clock.now().addSecs(900);

        runTask(monitor->blockDevice(phone, until));

        // Each case scripts one failure of the change, either before or after it is made, so
        // exactly one of the two lists has a first element.
        const RouterError& failure = c.before.isEmpty() ? *c.after.first() : *c.before.first();
        // When the list shows the block, the user sees no error although the router answered with
        // one. The log line is expected in both situations.
        EXPECT_EQ(monitor->blockError(),
                  c.shown ? std::nullopt : std::optional(failure.description()));
        EXPECT_EQ(routerLogText().count(QStringLiteral("BLOCK ERROR: ") + failure.description()),
                  1);
        QFile::remove(routerLogPath());
        // Where the list is unreadable, the monitor keeps the set from the unblock above, which
        // agrees with the router because the refused block never reached its list.
        EXPECT_EQ(monitor->blockedMACs().contains(phoneMAC), router->blocked.contains(phoneMAC));
        EXPECT_EQ(monitor->blockedUntil(phoneMAC), c.recorded ? std::optional(until) : std::nullopt);
        const std::optional<QMap<QString, BlockEntry>> stored = loadHistory(gatewayMAC).blocks;
        EXPECT_EQ(stored && stored->contains(phoneMAC), c.recorded);
        EXPECT_TRUE(monitor->blockInProgress().isEmpty());
    }
}

// An unblock is made once a list read after it lacks the device; until then the record stays,
// and the next expiry pass tries again, finding nothing left to lift when the change was made.
TEST_F(BlockChangeTest, AnUnblockGoesFromTheRecordOnlyOnceAListShowsIt) {
    const RouterError refused = RouterError::unexpected(QStringLiteral("The router refused (500)."));
    const QString unread = QStringLiteral("No list (500).");
    const struct {
        const char* what;
        QList<std::optional<RouterError>> before;
        QList<std::optional<RouterError>> after;
        QList<std::optional<RouterError>> readBack;
        std::optional<QString> error;
    } cases[] = {
        {"made and listed", {}, {}, {}, std::nullopt},
        {"made, list unreadable", {}, {}, {RouterError::unexpected(unread)},
         QStringLiteral("The router took the request, but its blocked list couldn't be read to "
                        "confirm the block was lifted: ") +
             unread},
        {"made, then answered with an error, listed", {}, {refused}, {}, std::nullopt},
        {"refused", {refused}, {}, {}, refused.description()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime until = clock.now().addSecs(900);
        runTask(monitor->blockDevice(phone, until));
        ASSERT_EQ(monitor->blockedUntil(phoneMAC), until);
        router->changeFailures = c.before;
        router->failuresAfterChange = c.after;
        router->readBackFailures = c.readBack;

        runTask(monitor->unblockDevice(phoneMAC));

        EXPECT_EQ(monitor->blockError(), c.error);
        // A refused unblock still counts as having read the list: this state tells whether the
        // list could be read, not whether the change succeeded.
        EXPECT_EQ(monitor->blockListAfterChange() == NetworkMonitor::BlockListAfterChange::read,
                  c.readBack.isEmpty());
        const bool removed = !c.error;
        EXPECT_EQ(monitor->blockedUntil(phoneMAC), removed ? std::nullopt : std::optional(until));
        EXPECT_EQ(loadHistory(gatewayMAC).blocks->contains(phoneMAC), !removed);
        if (removed)
            continue;
        // The clock lands exactly on the block's end, so a block is due at that instant and not
        // just after it. In the refused case this pass does the real lifting; in the unreadable
        // one the router's list already lacks the phone.
        clock.advance(900s);
        runTask(monitor->expireBlocks());
        EXPECT_EQ(monitor->blockError(), std::nullopt);
        EXPECT_FALSE(router->blocked.contains(phoneMAC));
        EXPECT_FALSE(loadHistory(gatewayMAC).blocks->contains(phoneMAC));
    }
}

// A record kept for a block the router may not have made goes with the next reading that lists
// the device unblocked.
TEST_F(BlockChangeTest, ARecordKeptForAnUnlistedBlockGoesWithTheNextReading) {
    router->changeFailures = {RouterError::unreachable(QStringLiteral("connection reset"))};
    runTask(monitor->blockDevice(phone, std::nullopt));
    ASSERT_TRUE(monitor->history()->blocks->contains(phoneMAC));

    // The reading is handed over directly, without a scan. It names the phone as a client and
    // carries an empty block list, which together say that the phone is present and unblocked.
    RouterSnapshot reading = router->reading;
    reading.clients = {RouterClient{phoneMAC, phoneIP, {}, QStringLiteral("lan"), {}, {}}};
    reading.blocked = QSet<QString>();
    monitor->applyRouterSnapshot(reading);
    EXPECT_FALSE(loadHistory(gatewayMAC).blocks->contains(phoneMAC));
}

TEST_F(BlockChangeTest, BlockingAgainReplacesTheEntryAndUnblockingRemovesIt) {
    const QDateTime first = clock.now();
    runTask(monitor->blockDevice(phone, first.addSecs(900)));
    EXPECT_EQ(monitor->blockedUntil(phoneMAC), first.addSecs(900));
    clock.advance(60s);
    runTask(monitor->blockDevice(phone, std::nullopt));
    // The whole entry is replaced: the end is gone and the start is the time of the second block,
    // 60 s after the first.
    EXPECT_EQ(monitor->history()->blocks->value(phoneMAC), (BlockEntry{std::nullopt, clock.now()}));
    EXPECT_EQ(monitor->blockedUntil(phoneMAC), std::nullopt);
    // A block without an end and a MAC without a record give the same empty result, so callers
    // need the record itself to tell them apart.
    EXPECT_EQ(monitor->blockedUntil(testMAC(99)), std::nullopt);

    runTask(monitor->unblockDevice(phoneMAC));
    EXPECT_TRUE(monitor->blockedMACs().isEmpty());
    EXPECT_EQ(loadHistory(gatewayMAC).blocks, (QMap<QString, BlockEntry>()));

    // An unblock of a MAC without a record still saves the history.
    ASSERT_TRUE(QFile::remove(historyFileURL(gatewayMAC)));
    runTask(monitor->unblockDevice(testMAC(99)));
    EXPECT_TRUE(QFile::exists(historyFileURL(gatewayMAC)));
}

TEST_F(BlockChangeTest, ConversationsQueueInTheOrderTheyAsked) {
    // The delay makes a change sleep on the manual clock, which holds the first conversation open
    // while the others queue behind it.
    router->changeDelay = 5s;
    const QStringList macs{testMAC(1), testMAC(2), testMAC(3)};
    std::vector<QCoro::Task<>> tasks;
    for (const QString& mac : macs)
        tasks.push_back(monitor->blockDevice(deviceWithMAC(mac), std::nullopt));
    tasks.push_back(monitor->unblockDevice(macs[0]));
    // Four tasks are waiting but three MACs are in progress, because the first one is queued for
    // both a block and an unblock.
    EXPECT_EQ(monitor->blockInProgress(), QSet<QString>(macs.cbegin(), macs.cend()));
    for (int turn = 0; turn < 4; ++turn) {
        // Exactly one sleeper means that one conversation is at the router and the rest have not
        // begun theirs. Advancing before that would move the clock past a change that had not yet
        // started to wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() == 1; }, 5000));
        clock.advance(5s);
    }
    for (QCoro::Task<>& task : tasks)
        runTask(std::move(task));
    // The filter matches anywhere in the text, so "block " also finds the unblock calls, while
    // "blockedMACs" is left out for want of the space.
    QStringList changes = router->calls.filter(QStringLiteral("block "));
    EXPECT_EQ(changes, (QStringList{QStringLiteral("block aa:00:00:00:00:01 Kid's tablet"),
                                    QStringLiteral("block aa:00:00:00:00:02 Kid's tablet"),
                                    QStringLiteral("block aa:00:00:00:00:03 Kid's tablet"),
                                    QStringLiteral("unblock aa:00:00:00:00:01")}));
    EXPECT_FALSE(monitor->routerInUse());
    EXPECT_TRUE(monitor->blockInProgress().isEmpty());
    EXPECT_EQ(monitor->history()->blocks->keys(), macs.mid(1));
}

TEST_F(BlockChangeTest, ExpiryLiftsDueBlocksOnlyAndRetriesAFailedOne) {
    const QString busy = testMAC(0);
    const QString due = testMAC(1);
    const QString permanent = testMAC(2);
    const QString renewed = testMAC(3);
    const QString later = testMAC(4);
    // These three end after 60 s, so they are all due once the clock has moved below. The
    // permanent and the later block are there to be passed over.
    for (const QString& mac : {busy, due, renewed})
        runTask(monitor->blockDevice(deviceWithMAC(mac), clock.now().addSecs(60)));
    runTask(monitor->blockDevice(deviceWithMAC(permanent), std::nullopt));
    runTask(monitor->blockDevice(deviceWithMAC(later), clock.now().addSecs(3600)));
    clock.advance(60s);

    // The user renews two due blocks as the pass starts. The pass leaves the one in progress
    // alone, waits for the router behind both, and then finds the other one no longer due.
    router->calls.clear();
    router->changeDelay = 5s;
    QCoro::Task<> renewBusy = monitor->blockDevice(deviceWithMAC(busy), clock.now().addSecs(600));
    QCoro::Task<> renew = monitor->blockDevice(deviceWithMAC(renewed), std::nullopt);
    QCoro::Task<> pass = monitor->expireBlocks();
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() == 1; }, 5000));
        // The third turn is the pass's unblock, already asleep at the router. The fake looks for a
        // failure after the delay, so setting it any earlier would make one of the renewals fail
        // instead.
        if (turn == 2)
            router->changeFailures = {RouterError::unexpected(QStringLiteral("Try later."))};
        clock.advance(5s);
    }
    runTask(std::move(renewBusy));
    runTask(std::move(renew));
    runTask(std::move(pass));
    EXPECT_EQ(router->calls.filter(QStringLiteral("block ")),
              (QStringList{QStringLiteral("block aa:00:00:00:00:00 Kid's tablet"),
                           QStringLiteral("block aa:00:00:00:00:03 Kid's tablet"),
                           QStringLiteral("unblock aa:00:00:00:00:01")}));
    EXPECT_EQ(monitor->blockError(), QStringLiteral("Try later."));
    EXPECT_EQ(monitor->history()->blocks->keys(), (QStringList{busy, due, permanent, renewed, later}));

    // The scan's pass tries again once 30 s have passed since; the permanent block and those not
    // yet due stay.
    router->changeDelay = 0ms;
    runTask(monitor->scan());
    EXPECT_TRUE(monitor->history()->blocks->contains(due));
    clock.advance(30s);
    runTask(monitor->scan());
    EXPECT_FALSE(monitor->blockError());
    // The clock has moved 60 + 15 + 30 = 105 s by now. The renewed busy block ends at 660 s and
    // the later one at 3600 s, so neither is due.
    const QStringList remaining{busy, permanent, renewed, later};
    EXPECT_EQ(monitor->history()->blocks->keys(), remaining);
    EXPECT_EQ(loadHistory(gatewayMAC).blocks->keys(), remaining);

    // Off the network the transaction cannot run: the entry waits for a later pass.
    clock.advance(3600s);
    sources->network.reset();
    runTask(monitor->scan());
    runTask(monitor->expireBlocks());
    EXPECT_EQ(monitor->blockError(),
              QStringLiteral("Add your router's sign-in in Settings (Ctrl+,) to block devices."));
    EXPECT_TRUE(monitor->history()->blocks->contains(later));
}

// A refused block takes back its own record only, and puts back what the history's file held:
// a record another program removed meanwhile, with the block it lifted, does not come back, and
// one another program wrote while the block waited for the router stays.
TEST_F(BlockChangeTest, ARefusedBlockTakesBackOnlyItsOwnRecord) {
    const RouterError refused = RouterError::unexpected(QStringLiteral("The router refused (500)."));
    runTask(monitor->blockDevice(phone, clock.now().addSecs(900)));
    // Together with the edited file this plays another program lifting the block. The monitor
    // still holds the old record in memory, so undoing the refused block from memory would bring
    // it back.
    router->blocked.clear();
    NetworkHistory other = loadHistory(gatewayMAC);
    other.blocks->remove(phoneMAC);
    ASSERT_TRUE(other.save());

    clock.advance(60s);
    router->changeFailures = {refused};
    runTask(monitor->blockDevice(phone, clock.now().addSecs(900)));
    EXPECT_EQ(monitor->blockError(), refused.description());
    EXPECT_EQ(monitor->blockedUntil(phoneMAC), std::nullopt);
    EXPECT_FALSE(monitor->history()->blocks->contains(phoneMAC));
    EXPECT_FALSE(loadHistory(gatewayMAC).blocks->contains(phoneMAC));

    router->changeDelay = 5s;
    router->changeFailures = {refused};
    QCoro::Task<> block = monitor->blockDevice(phone, clock.now().addSecs(900));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() == 1; }, 5000));
    NetworkHistory writer = loadHistory(gatewayMAC);
    // The record is on disk while the router has yet to answer, which is why a refusal has
    // something to take back.
    ASSERT_TRUE(writer.blocks->contains(phoneMAC));
    // It differs from the monitor's own record in both its end and its start, so the undo can
    // recognise it as someone else's.
    const BlockEntry theirs{std::nullopt, clock.now().addSecs(-30)};
    writer.blocks->insert(phoneMAC, theirs);
    ASSERT_TRUE(writer.save());
    clock.advance(5s);
    runTask(std::move(block));
    EXPECT_EQ(loadHistory(gatewayMAC).blocks->value(phoneMAC), theirs);
    EXPECT_EQ(monitor->history()->blocks->value(phoneMAC), theirs);
}

TEST_F(BlockChangeTest, QuittingWaitsForAChangeToBeMadeAndRecorded) {
    router->changeDelay = 5s;
    QCoro::Task<> block = monitor->blockDevice(phone, clock.now().addSecs(900));
    const QMetaObject::Connection hook = finishRouterChangesBeforeQuit(*monitor);
    // Quit is asked for as soon as the event loop runs, while the change still sleeps. The clock
    // moves 50 ms later, so the loop has to keep turning past the quit request for the change to
    // finish.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QTimer::singleShot(50ms, [&] { clock.advance(5s); });
    QCoreApplication::exec();
    QObject::disconnect(hook);

    // The end was set 900 s ahead and the clock has since moved 5 s, which leaves 895 s. The file
    // is read before the task is run to its end, so the record must already be there when the
    // event loop returns.
    EXPECT_EQ(loadHistory(gatewayMAC).blocks->value(phoneMAC).until, clock.now().addSecs(895));
    runTask(std::move(block));
    // With nothing in progress there is nothing to wait for.
    runTask(monitor->prepareToQuit(), 1s);
    // The bound on the first wait runs out, so that nothing is left sleeping on the clock.
    clock.advance(NetworkMonitor::routerChangeQuitLimit);
}

}  // namespace
}  // namespace velmora::test
