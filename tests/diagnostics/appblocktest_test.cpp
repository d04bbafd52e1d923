/*
 * Runs the app's block test against a scripted router, a manual clock and sign-ins kept in memory,
 * and checks the lines it prints. The mode first prints the router's blocked list after a scan,
 * waits for CV_DELAY, then blocks a dummy device, unblocks it, and prints one line for each
 * change. Two table tests check the helpers that read the delay and word those lines, without a
 * router. The fixture gathers the printed lines in lines; most checks skip the first, the scan's,
 * with mid(1).
 */
#include "diagnostics/appblocktest.h"

#include "model/networkhistory.h"
#include "support/routermonitortest.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/runtask.h"
#include "support/scriptedrouter.h"
#include "support/smallfilesystem.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The value is read as seconds, with fractions and a leading plus allowed: "2.5" gives 2500 ms.
// Blanks around the number, a decimal comma, words, nan, zero and negative values all give no
// delay. Anything beyond the range of int in milliseconds is cut to its largest value: "3e6" would
// be 3,000,000,000 ms, above 2,147,483,647.
TEST(BlockTestDelay, ReadsWholeNumbersOfSecondsOnly) {
    const auto longest = std::chrono::milliseconds(std::numeric_limits<int>::max());
    const struct {
        std::optional<QByteArray> value;
        std::chrono::milliseconds delay;
    } cases[] = {
        {std::nullopt, 0ms}, {"2.5", 2500ms},  {"+1", 1000ms},   {" 2.5", 0ms},   {"2.5 ", 0ms},
        {"soon", 0ms},       {"", 0ms},        {"0", 0ms},       {"-3", 0ms},     {"2,5", 0ms},
        {"nan", 0ms},        {"inf", longest}, {"1e300", longest}, {"3e6", longest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)").toStdString());
        EXPECT_EQ(blockTestDelay(c.value), c.delay);
    }
}

// An empty list still prints its brackets, so the scan's line is never left without a value.
TEST(QuotedMACList, BracketsAndQuotes) {
    EXPECT_EQ(quotedMACList({}), QStringLiteral("[]"));
    EXPECT_EQ(quotedMACList({QStringLiteral("02:00:00:00:00:01")}), QStringLiteral("[\"02:00:00:00:00:01\"]"));
}

class AppBlockTest : public TempHomeTest {
protected:
    // The base class goes first, so that the temporary home is there before the test adds its own
    // state. CV_DELAY is removed because a value set in the developer's shell would make the tests
    // that never advance the clock wait on it.
    void SetUp() override {
        TempHomeTest::SetUp();
        router->clock = &clock;
        signIns.signIns.insert(homeGatewayMAC, RouterSignIn{QStringLiteral("admin"), QStringLiteral("pw")});
        qunsetenv("CV_DELAY");
    }
    // The variable belongs to the whole process, so a test that set it must not pass it on to the
    // next one.
    void TearDown() override {
        qunsetenv("CV_DELAY");
        TempHomeTest::TearDown();
    }

    // scriptedRouterServices hands back its scan sources through the pointer; no test here changes
    // them, so it is dropped.
    MonitorServices services() {
        FakeScanSources* sources = nullptr;
        return scriptedRouterServices(clock, router, signIns, &sources);
    }

    // Each printed line arrives as a list of items and is joined by blanks. An empty last item
    // therefore leaves a trailing blank, which is why the expected lines read "block: OK " when
    // there is no reason to give. The printer captures the fixture, which must outlive the task.
    QCoro::Task<> run() {
        return runAppBlockTest(services(), [this](const QStringList& items) { lines.append(items.join(u' ')); });
    }

    // Declared before router, which is given its address in SetUp, so it is destroyed after the
    // fixture has let go of the router.
    ManualClock clock;
    std::shared_ptr<ScriptedRouter> router = std::make_shared<ScriptedRouter>();
    MemorySignInStore signIns;
    QStringList lines;
};

TEST_F(AppBlockTest, BlocksAndUnblocksAfterTheDelay) {
    // A device blocked before the test starts must show in the scan's line, in the form
    // quotedMACList gives.
    router->reading.blocked = QSet<QString>{QStringLiteral("aa:00:00:00:00:07")};
    qputenv("CV_DELAY", "2.5");
    // A QCoro task starts running when it is called, so the scan's line is already there on return
    // and the mode is waiting for its delay.
    QCoro::Task<> mode = run();
    EXPECT_EQ(lines, QStringList{QStringLiteral("after scan: router blocked list = [\"aa:00:00:00:00:07\"]")});
    // One millisecond short of the 2500 ms that "2.5" gives: neither change may have printed its
    // line yet. The next millisecond ends the wait.
    clock.advance(2499ms);
    EXPECT_EQ(lines.size(), 1);
    clock.advance(1ms);
    runTask(std::move(mode));
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}));
    // "block <mac> <name>" and "unblock <mac>".
    EXPECT_EQ(router->calls.filter(QStringLiteral("block 02:00:00:00:00:01")).size(), 2);
    // The dummy's block was recorded and is gone again.
    EXPECT_EQ(loadHistory(homeGatewayMAC).blocks, (QMap<QString, BlockEntry>()));
}

// "unblock:" states whether a list read after the unblock lacks the dummy, whatever the unblock
// itself gave, or that there is no router list to hold it; its error follows as the third item.
// A FAILED line always says why.
TEST_F(AppBlockTest, UnblockIsOKWhenAListReadAfterItLacksTheDummy) {
    // Expected after both "block:" and "unblock:" when no sign-in is saved. The unblock is still
    // OK, since no router list holds the dummy.
    const QString needsSignIn =
        QStringLiteral("Add your router's sign-in in Settings (Ctrl+,) to block devices.");
    const QString locked = QStringLiteral("The rule is locked.");
    const struct {
        const char* name;
        bool signedIn;
        bool canBlock;
        // Taken in order, one for each change: the first is for the block, the second for the
        // unblock. std::nullopt lets a change through, so {std::nullopt, locked} refuses the
        // unblock only, and an empty list refuses nothing.
        QList<std::optional<RouterError>> changeFailures;
        // A router that takes the block but never lists the dummy (Netgear lists only devices
        // attached to it).
        bool listsTheDummy;
        // What is printed after the scan's line: the block's line, then the unblock's.
        QStringList lines;
        // Thrown once a change is made: the router made it and answered with an error.
        QList<std::optional<RouterError>> failuresAfterChange = {};
        // Set: the router's list holds only these devices (Netgear's, say, never the dummy).
        std::optional<QSet<QString>> attached = std::nullopt;
    } cases[] = {
        {"no sign-in", false, true, {}, true,
         {QStringLiteral("block: FAILED ") + needsSignIn, QStringLiteral("unblock: OK ") + needsSignIn}},
        {"family cannot block", true, false, {}, true,
         {QStringLiteral("block: FAILED ") + RouterError::unsupported().description(),
          QStringLiteral("unblock: OK ") + RouterError::unsupported().description()}},
        {"block refused", true, true, {RouterError::unexpected(locked)}, true,
         {QStringLiteral("block: FAILED ") + locked, QStringLiteral("unblock: OK ")}},
        {"unblock refused", true, true, {std::nullopt, RouterError::unexpected(locked)}, true,
         {QStringLiteral("block: OK "), QStringLiteral("unblock: FAILED ") + locked}},
        {"block not listed", true, true, {}, false,
         {QStringLiteral("block: FAILED The router accepted the request but the block didn't "
                         "take effect."),
          QStringLiteral("unblock: OK ")}},
        {"both made, then answered with an error", true, true, {}, true,
         {QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")},
         {RouterError::unexpected(locked), RouterError::unexpected(locked)}},
        {"a list without the dummy", true, true, {}, true,
         {QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}, {}, QSet<QString>()},
        {"a list without the dummy, block refused", true, true, {RouterError::unexpected(locked)},
         true, {QStringLiteral("block: FAILED ") + locked, QStringLiteral("unblock: OK ")}, {},
         QSet<QString>()},
        {"a list without the dummy, unblock refused", true, true,
         {std::nullopt, RouterError::unexpected(locked)}, true,
         {QStringLiteral("block: OK "), QStringLiteral("unblock: FAILED ") + locked}, {},
         QSet<QString>()},
    };
    // All cases share the fixture's router and sign-ins, so each one sets every field that another
    // may have changed. A new column in the table needs its reset here too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        signIns.signIns.clear();
        if (c.signedIn)
            signIns.signIns.insert(homeGatewayMAC, RouterSignIn{QStringLiteral("admin"), QStringLiteral("pw")});
        router->canBlock = c.canBlock;
        router->changeFailures = c.changeFailures;
        router->failuresAfterChange = c.failuresAfterChange;
        router->listsBlocked = c.listsTheDummy;
        router->attached = c.attached;
        // A case whose unblock was refused leaves the dummy in the router's list, where the next
        // case would find it.
        router->blocked.clear();
        // CV_DELAY is unset here, so the delay is zero and the clock need not be advanced.
        runTask(run());
        EXPECT_EQ(lines.mid(1), c.lines);
    }
}

// Checks the wording alone, from the list and the errors. A block is OK once the list holds the
// dummy, even if an error came with it. An unblock is OK only if the list lacks the dummy and
// listTells is true. A failed line gives the change's own error first, then the read-back's, and a
// fixed sentence if there is neither.
TEST(BlockTestLine, SaysWhyOnEveryFailedLine) {
    const QString dummy = dummyBlockMAC;
    // Both lists hold another device as well, so the result must come from looking for the dummy
    // and not from whether the list is empty.
    const QSet<QString> listed{dummy, QStringLiteral("aa:00:00:00:00:07")};
    const QSet<QString> other{QStringLiteral("aa:00:00:00:00:07")};
    const QString refused = QStringLiteral("The router refused the change (x).");
    const QString unread = QStringLiteral("Unexpected reply from the router (500).");
    const struct {
        bool blocking;
        QSet<QString> list;
        // Decides the unblock's line when the list lacks the dummy: with the same refusal, true
        // gives "unblock: OK" and false gives "unblock: FAILED". For a block whose dummy is
        // listed, both values give OK.
        bool listTells;
        std::optional<QString> blockError;
        // Yields to blockError when both are set: the row with refused and unread prints refused.
        std::optional<QString> readBackError;
        QString line;
    } cases[] = {
        {true, listed, true, std::nullopt, std::nullopt, QStringLiteral("block: OK ")},
        {true, listed, false, std::nullopt, unread, QStringLiteral("block: OK ") + unread},
        {true, other, true, refused, std::nullopt, QStringLiteral("block: FAILED ") + refused},
        {true, other, false, refused, unread, QStringLiteral("block: FAILED ") + refused},
        {true, other, false, std::nullopt, unread, QStringLiteral("block: FAILED ") + unread},
        {true, other, true, std::nullopt, std::nullopt,
         QStringLiteral("block: FAILED The router's blocked list doesn't show the device.")},
        {false, other, true, std::nullopt, std::nullopt, QStringLiteral("unblock: OK ")},
        {false, other, true, refused, std::nullopt, QStringLiteral("unblock: OK ") + refused},
        {false, other, false, refused, std::nullopt, QStringLiteral("unblock: FAILED ") + refused},
        {false, other, false, std::nullopt, std::nullopt,
         QStringLiteral("unblock: FAILED The router's blocked list wasn't read after the unblock.")},
        {false, listed, true, refused, std::nullopt, QStringLiteral("unblock: FAILED ") + refused},
        {false, listed, false, std::nullopt, unread, QStringLiteral("unblock: FAILED ") + unread},
        {false, listed, true, std::nullopt, std::nullopt,
         QStringLiteral("unblock: FAILED The router's blocked list still shows the device.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QString label = c.blocking ? QStringLiteral("block:") : QStringLiteral("unblock:");
        // The label is passed in and comes back as the first item, so the joined items make the
        // whole printed line.
        EXPECT_EQ(blockTestLine(c.blocking, c.list, c.listTells, c.blockError, c.readBackError)
                      .items(label)
                      .join(u' '),
                  c.line);
    }
}

// A signal during the block waits for the unblock: both lines, the record gone, and only then
// may the process end.
TEST_F(AppBlockTest, ASignalDuringTheBlockWaitsForTheUnblock) {
    // Holds each change open for a second on the manual clock, which gives the test a moment in
    // the middle of the block to send the signal.
    router->changeDelay = 1s;
    const auto interruption = std::make_shared<ModeInterruption>();
    QCoro::Task<> mode = runAppBlockTest(
        services(), [this](const QStringList& items) { lines.append(items.join(u' ')); }, interruption);
    // The block has been sent and not yet answered. filter looks for the text anywhere in an
    // entry, so an "unblock" call would count as well: one match means that the unblock has not
    // been sent.
    ASSERT_EQ(router->calls.filter(QStringLiteral("block 02:00:00:00:00:01")).size(), 1);
    EXPECT_TRUE(interruption->isGuarded());
    // While guarded, the signal is only noted; the mode goes on to its unblock.
    interruption->interrupt(SIGINT);
    // This second ends the block and the following one ends the unblock, which is sent only after
    // the block is done.
    clock.advance(1s);
    clock.advance(1s);
    runTask(std::move(mode));
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}));
    EXPECT_TRUE(router->blocked.isEmpty());
    EXPECT_EQ(loadHistory(homeGatewayMAC).blocks, (QMap<QString, BlockEntry>()));
    // The guard is released at the end and the signal is still on record, so the caller can then
    // end the process because of it.
    EXPECT_FALSE(interruption->isGuarded());
    EXPECT_EQ(interruption->signal(), SIGINT);
}

// A change the router made whose list could not be read back shows the old list: the line says
// why instead of leaving the reason empty.
TEST_F(AppBlockTest, AFailedReadBackGivesItsReason) {
    const QString unreadable = QStringLiteral("Unexpected reply from the router (500).");
    // Taken in order like changeFailures, one for each list read after a change. Only the block's
    // read fails here, so the unblock's list is read and its line is OK.
    router->readBackFailures = {RouterError::unexpected(unreadable)};
    runTask(run());
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: FAILED ") + unreadable,
                                         QStringLiteral("unblock: OK ")}));

    // An unblock whose list cannot be read after it is not taken for done.
    lines.clear();
    // The first entry lets the block's list be read, and the second fails the one after the
    // unblock.
    router->readBackFailures = {std::nullopt, RouterError::unexpected(unreadable)};
    runTask(run());
    EXPECT_EQ(lines.mid(1),
              (QStringList{QStringLiteral("block: OK "),
                           QStringLiteral("unblock: FAILED The router took the request, but its "
                                          "blocked list couldn't be read to confirm the block "
                                          "was lifted: ") +
                               unreadable}));
    // The record of the block stays as long as its lifting is not confirmed, since the router may
    // still be blocking the device.
    EXPECT_TRUE(loadHistory(homeGatewayMAC).blocks->contains(dummyBlockMAC));
}

// A data folder that cannot be written: the lines stay as they are, the block is refused because
// its record cannot be kept, and one warning on standard error names the folder and the reason.
TEST_F(AppBlockTest, AFolderThatCannotBeWrittenIsWarnedOfOnce) {
    // The data folder becomes a file system of its own, 1 MiB in size, so that it can be made
    // read-only without touching the rest of the temporary home.
    SmallFilesystem disk(appSupportPath(), 1024 * 1024);
    VELMORA_REQUIRE_MOUNT(disk);
    disk.setReadOnly(true);
    QStringList warnings;
    // Warnings have a printer of their own, the fourth argument, so the test can tell them from
    // the mode's lines.
    runTask(runAppBlockTest(
        services(), [this](const QStringList& items) { lines.append(items.join(u' ')); },
        std::make_shared<ModeInterruption>(),
        [&](const QStringList& items) { warnings.append(items.join(u' ')); }));
    const QString networks = appSupportPath() + QStringLiteral("/networks");
    const QString why = QStringLiteral("Read-only file system");
    // Only the block's line is compared; the unblock's is left out of this check.
    EXPECT_EQ(lines.mid(1, 1),
              QStringList{QStringLiteral("block: FAILED The device wasn't blocked, because its block "
                                         "couldn't be saved: ") +
                          why + QStringLiteral(" (") + networks + QStringLiteral(").")});
    // Comparing with a list of one entry also fails if the same folder is warned of twice in a
    // run.
    EXPECT_EQ(warnings, QStringList{QStringLiteral("warning: can't write to ") + networks +
                                    QStringLiteral(": ") + why});
    // The record is saved before the router is asked, so a failed save means no block call.
    // contains compares whole entries, here "block <mac> <name>" with the MAC as the name, so an
    // "unblock <mac>" call cannot match.
    EXPECT_FALSE(router->calls.contains(QStringLiteral("block 02:00:00:00:00:01 02:00:00:00:00:01")));
    EXPECT_TRUE(router->blocked.isEmpty());

    // A writable folder gives no warning.
    disk.setReadOnly(false);
    // Both lists still hold the first run's output, which would spoil the checks below.
    warnings.clear();
    lines.clear();
    runTask(runAppBlockTest(
        services(), [this](const QStringList& items) { lines.append(items.join(u' ')); },
        std::make_shared<ModeInterruption>(),
        [&](const QStringList& items) { warnings.append(items.join(u' ')); }));
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("block: OK "), QStringLiteral("unblock: OK ")}));
    EXPECT_TRUE(warnings.isEmpty());
}

}  // namespace
}  // namespace velmora::test
