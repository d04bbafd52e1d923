#include "support/fakefritzboxrouter.h"
#include "support/historyprograms.h"
#include "support/loopbackrouterdetector.h"
#include "support/qtprinters.h"
#include "support/routermonitortest.h"
#include "support/smallfilesystem.h"

#include <QDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The monitor of RouterMonitorTest with its data folder on a small disk of its own, which the
// test makes read-only or fills as it goes.
class UnsavedHistoryTest : public RouterMonitorTest {
protected:
    void SetUp() override {
        RouterMonitorTest::SetUp();
        disk = std::make_unique<SmallFilesystem>(appSupportPath(), 4 * 1024 * 1024);
        VELMORA_REQUIRE_MOUNT(*disk);
    }

    void TearDown() override {
        monitor.reset();
        disk.reset();
        RouterMonitorTest::TearDown();
    }

    QString networksFolder() const { return appSupportPath() + QStringLiteral("/networks"); }

    // The program starting again: a new monitor that knows only what is on disk.
    void restart(std::unique_ptr<RouterDetector> detector) {
        monitor.reset();
        MonitorServices services = homeMonitorServices(clock, std::move(detector), signIns, &sources);
        sources->findings.arpRows.append({phoneIP, phoneMAC, true});
        monitor = std::make_unique<NetworkMonitor>(std::move(services));
        runTask(monitor->scan());
    }

    std::optional<BlockEntry> storedBlock(const QString& mac) const {
        const NetworkHistory stored = loadHistory(gatewayMAC);
        if (!stored.blocks || !stored.blocks->contains(mac))
            return std::nullopt;
        return stored.blocks->value(mac);
    }

    // A monitor that writes its saves off the main thread, as the program does, with the phone
    // blocked for good.
    void phoneBlockedWithSavesOffThread() {
        monitor.reset();
        MonitorServices services = scriptedRouterServices(clock, router, signIns, &sources);
        services.saveScannedHistory = &saveHistoryInBackground;
        sources->findings.arpRows.append({phoneIP, phoneMAC, true});
        monitor = std::make_unique<NetworkMonitor>(std::move(services));
        runTask(monitor->scan());
        runTask(monitor->blockDevice(phone, std::nullopt));
    }

    std::unique_ptr<SmallFilesystem> disk;
    const Device phone = deviceWithMAC(phoneMAC);
};

TEST_F(UnsavedHistoryTest, TheBlockIsRecordedWithItsEndBeforeTheRouterIsAsked) {
    scanned();
    router->changeDelay = 5s;
    const QDateTime until = clock.now().addSecs(900);
    QCoro::Task<> block = monitor->blockDevice(phone, until);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() == 1; }, 5000));
    ASSERT_EQ(router->calls.filter(QStringLiteral("block ")).size(), 1);
    EXPECT_EQ(storedBlock(phoneMAC), (BlockEntry{until, clock.now()}));

    // The program dies while the router works on the request, and the router makes the block.
    monitor.reset();
    clock.advance(5s);
    runTask(std::move(block));
    ASSERT_TRUE(router->blocked.contains(phoneMAC));

    // Started again, the program finds the record and lifts the block at its end.
    router->changeDelay = 0ms;
    restart(std::make_unique<ScriptedRouterDetector>(router));
    EXPECT_EQ(monitor->blockedUntil(phoneMAC), until);
    clock.advance(900s);
    runTask(monitor->expireBlocks());
    EXPECT_FALSE(router->blocked.contains(phoneMAC));
    EXPECT_EQ(storedBlock(phoneMAC), std::nullopt);
}

TEST_F(UnsavedHistoryTest, AFailedBlockKeepsItsRecordOnlyWhenTheRouterMayHaveMadeIt) {
    scanned();
    const QDateTime earlier = clock.now().addSecs(60);
    runTask(monitor->blockDevice(phone, earlier));
    const BlockEntry previous{earlier, clock.now()};
    clock.advance(10s);
    struct Case {
        const char* what;
        RouterError failure;
        bool keepsTheNewRecord;
    };
    const QDateTime later = clock.now().addSecs(3600);
    const Case cases[] = {
        {"the router refuses", RouterError::unexpected(QStringLiteral("The filter is full.")), false},
        {"the session ends twice", RouterError::sessionExpired(), false},
        {"the connection is lost after sending", RouterError::unreachable(QStringLiteral("reset")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        router->changeFailures = {c.failure, c.failure};
        const BlockEntry asked{later, clock.now()};
        QCoro::Task<> block = monitor->blockDevice(phone, later);
        if (c.failure.kind() == RouterError::Kind::sessionExpired) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() == 1; }, 5000));
            clock.advance(NetworkMonitor::sessionRetryWait);
        }
        runTask(std::move(block));
        const BlockEntry kept = c.keepsTheNewRecord ? asked : previous;
        EXPECT_EQ(monitor->blockError(), c.failure.description());
        EXPECT_EQ(storedBlock(phoneMAC), kept);
        EXPECT_EQ(monitor->history()->blocks->value(phoneMAC), kept);
    }
}

TEST_F(UnsavedHistoryTest, AReadOnlyFolderRefusesBlocksKeepsNamesAndSavesThemOnceWritable) {
    // No scan comes between the block timer's ticks.
    monitor->setScanInterval(3600);
    monitor->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->lastScan().has_value(); }, 5000));
    router->calls.clear();
    const QByteArray before = fileText(historyFileURL(gatewayMAC)).toUtf8();
    QStringList saveErrors;
    QObject::connect(monitor.get(), &NetworkMonitor::saveErrorChanged,
                     [&] { saveErrors.append(monitor->saveError().value_or(QStringLiteral("-"))); });

    disk->setReadOnly(true);
    const QString why = QStringLiteral("Read-only file system");
    runTask(monitor->blockDevice(phone, clock.now().addSecs(900)));
    EXPECT_EQ(router->calls, QStringList()) << "the router is never asked";
    EXPECT_EQ(monitor->blockError(),
              QStringLiteral("The device wasn't blocked, because its block couldn't be saved: ") +
                  why + QStringLiteral(" (") + networksFolder() + QStringLiteral(")."));
    EXPECT_FALSE(monitor->history()->blocks);
    EXPECT_TRUE(monitor->blockInProgress().isEmpty());
    EXPECT_FALSE(monitor->routerInUse());

    monitor->setCustomName(phoneMAC, QStringLiteral("Anna's %1").arg(QStringLiteral("phone")));
    EXPECT_EQ(monitor->history()->devices.value(phoneMAC).customName, "Anna's phone");
    const QString saveError = QStringLiteral("Changes can't be saved: ") + why + QStringLiteral(" (") +
                              networksFolder() +
                              QStringLiteral("). They'll be saved once the folder can be written again.");
    EXPECT_EQ(monitor->saveError(), saveError);
    EXPECT_EQ(monitor->saveProblem(), (NetworkMonitor::SaveProblem{networksFolder(), why}));
    EXPECT_EQ(fileText(historyFileURL(gatewayMAC)).toUtf8(), before);

    // The block timer tries again while the folder stays read-only, and saves once it is not.
    clock.advance(NetworkMonitor::blockExpiryInterval);
    EXPECT_EQ(monitor->saveError(), saveError);
    disk->setReadOnly(false);
    clock.advance(NetworkMonitor::blockExpiryInterval);
    EXPECT_EQ(monitor->saveError(), std::nullopt);
    EXPECT_EQ(loadHistory(gatewayMAC).devices.value(phoneMAC).customName, "Anna's phone");
    EXPECT_EQ(saveErrors, (QStringList{saveError, QStringLiteral("-")})) << "said once, cleared once";

    // A full disk is said with its own reason, and a block is refused for it as well.
    disk->fill();
    runTask(monitor->blockDevice(phone, clock.now().addSecs(900)));
    EXPECT_TRUE(monitor->blockError()->contains(QStringLiteral("No space left on device")));
    EXPECT_FALSE(router->calls.contains(QStringLiteral("block ") + phoneMAC + QStringLiteral(" Anna's phone")));
    disk->empty();
    runTask(monitor->blockDevice(phone, clock.now().addSecs(900)));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_EQ(storedBlock(phoneMAC), (BlockEntry{clock.now().addSecs(900), clock.now()}));

    // Once the monitor is gone, its timers' calls that fall due reach nothing.
    monitor.reset();
    clock.advance(3600s);
}

// The whole road on a FRITZ!Box fake found by real detection: with a folder that cannot be written
// nothing is blocked; once it can, a timed block is recorded, and a monitor started again lifts it
// when it ends.
TEST_F(UnsavedHistoryTest, ATimedBlockOnARealRouterNeverOutlivesItsRecord) {
    const QString password = jsonText("pa$$word");
    FakeFritzBoxRouter box{jsonText("fritz1234"), password};
    box.hosts = {{phoneMAC.toUpper(), phoneIP, jsonText("phone"), jsonText("802.11"), true}};
    signIns.signIns.insert(gatewayMAC, RouterSignIn{jsonText("fritz1234"), password});
    const auto fritzBox = [&] { return std::make_unique<LoopbackRouterDetector>(box.servers(), clock); };
    restart(fritzBox());
    const Device listed = monitor->history()->devices.value(phoneMAC);

    disk->setReadOnly(true);
    runTask(monitor->blockDevice(listed, clock.now().addSecs(900)));
    EXPECT_TRUE(monitor->blockError()->contains(QStringLiteral("Read-only file system")));
    EXPECT_TRUE(box.disallowed.isEmpty());

    disk->setReadOnly(false);
    const QDateTime until = clock.now().addSecs(900);
    runTask(monitor->blockDevice(listed, until));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_EQ(box.disallowed, QSet<QString>{phoneIP});
    EXPECT_EQ(storedBlock(phoneMAC)->until, until);

    restart(fritzBox());
    EXPECT_EQ(monitor->blockedUntil(phoneMAC), until);
    clock.advance(900s);
    runTask(monitor->expireBlocks());
    EXPECT_TRUE(box.disallowed.isEmpty());
    EXPECT_EQ(storedBlock(phoneMAC), std::nullopt);
    EXPECT_TRUE(box.complaints.isEmpty()) << box.complaints.join(u'\n').toStdString();
}

// Another program holds the lock while two renames queue their saves and an unblock takes the
// block's record away. No save that still holds the record counts as the unblock's: the newest
// record is tried until the file lacks the record, and the program started again shows the
// device unblocked.
TEST_F(UnsavedHistoryTest, ALiftedBlocksRecordLeavesTheFileBehindAnotherProgramsLock) {
    phoneBlockedWithSavesOffThread();
    ASSERT_TRUE(storedBlock(phoneMAC));

    HistoryLockHolder holder(gatewayMAC);
    ASSERT_TRUE(holder.isHolding());
    QObject holding;
    QTimer::singleShot(3000ms, &holding, [&holder] { holder.release(); });
    bool saidUnsaved = false;
    QObject::connect(monitor.get(), &NetworkMonitor::saveErrorChanged,
                     [&] { saidUnsaved = saidUnsaved || monitor->saveError().has_value(); });
    const QString name = QStringLiteral("Anna's %1").arg(QStringLiteral("phone"));
    monitor->setCustomName(phoneMAC, QStringLiteral("Anna"));
    monitor->setCustomName(phoneMAC, name);
    runTask(monitor->unblockDevice(phoneMAC));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_FALSE(router->blocked.contains(phoneMAC));
    const RunningClock running(clock);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !holder.isHolding(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !monitor->saveError() && !storedBlock(phoneMAC) &&
                   loadHistory(gatewayMAC).devices.value(phoneMAC).customName == name;
        },
        20000));
    EXPECT_TRUE(saidUnsaved) << "the save that met the lock was said";

    restart(std::make_unique<ScriptedRouterDetector>(router));
    EXPECT_EQ(monitor->blockedUntil(phoneMAC), std::nullopt);
    EXPECT_FALSE(monitor->blockedMACs().contains(phoneMAC));
    EXPECT_EQ(monitor->history()->devices.value(phoneMAC).customName, name);
}

// The user's unblock takes a few seconds on the router; meanwhile the scan moves to another
// network. The router lifts the block, and its record's removal goes to the network left, whose
// file another program holds locked for 4.5 s. The scan comes back at once and goes on from that
// removal, not from the file: once the lock is free the file lacks the block's record, and so
// does the monitor.
TEST_F(UnsavedHistoryTest, AnUnblockForANetworkLeftSurvivesAQuickReturnBehindItsLock) {
    phoneBlockedWithSavesOffThread();
    ASSERT_TRUE(storedBlock(phoneMAC));

    router->changeDelay = 3s;
    QCoro::Task<> unblock = monitor->unblockDevice(phoneMAC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() == 1; }, 5000))
        << "the router works on the unblock";
    const ARPEntry homeGateway = sources->findings.arpRows.first();
    sources->findings.arpRows.first().mac = jsonText("aa:00:00:00:00:fe");
    runTask(monitor->scan());
    ASSERT_NE(monitor->history()->networkID, gatewayMAC);

    HistoryLockHolder holder(gatewayMAC);
    ASSERT_TRUE(holder.isHolding());
    QObject holding;
    QTimer::singleShot(4500ms, &holding, [&holder] { holder.release(); });
    clock.advance(3s);
    runTask(std::move(unblock));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_FALSE(router->blocked.contains(phoneMAC));

    sources->findings.arpRows.first() = homeGateway;
    runTask(monitor->scan());
    ASSERT_EQ(monitor->history()->networkID, gatewayMAC);
    EXPECT_FALSE(monitor->history()->blocks.value_or(QMap<QString, BlockEntry>()).contains(phoneMAC));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !holder.isHolding(); }, 10000));
    const RunningClock running(clock);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->saveError() && !storedBlock(phoneMAC); },
                                20000));
    runTask(monitor->scan());
    EXPECT_FALSE(storedBlock(phoneMAC));
    EXPECT_EQ(monitor->blockedUntil(phoneMAC), std::nullopt);
    EXPECT_FALSE(monitor->history()->blocks.value_or(QMap<QString, BlockEntry>()).contains(phoneMAC));
}

}  // namespace
}  // namespace velmora::test
