#include "monitor/networkmonitor.h"

#include "model/isodate.h"
#include "support/fakemonitorservices.h"
#include "support/historyprograms.h"
#include "support/homenetwork.h"
#include "router/routerlog.h"
#include "support/manualclock.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::RunningClock;
using test::runTask;

using test::homeNetwork;
const QString& thisMAC = test::homeThisMAC;
const QString& gatewayMac = test::homeGatewayMAC;
const QString phoneMAC = QStringLiteral("aa:00:00:00:00:20");

class NetworkMonitorTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        auto scan = std::make_unique<test::FakeScanSources>(clock);
        auto bonjour = std::make_unique<test::FakeServiceFindings>(clock);
        auto vendors = std::make_unique<test::FakeVendorSource>();
        auto usage = std::make_unique<test::FakeUsageSource>();
        sources = scan.get();
        findings = bonjour.get();
        vendorSource = vendors.get();
        usageSource = usage.get();
        vendors->table.tables[24].insert(0xAA0000, QStringLiteral("Not used"));
        services.clock = &clock;
        services.scanSources = std::move(scan);
        services.serviceFindings = std::move(bonjour);
        services.vendorSource = std::move(vendors);
        services.usageSource = std::move(usage);
        services.thisComputer = ThisComputer{QStringLiteral("Studio"), QStringLiteral("ThinkPad")};

        sources->network = homeNetwork();
        sources->findings.arpRows = {{QStringLiteral("192.168.1.1"), gatewayMac, true},
                                     {QStringLiteral("192.168.1.20"), phoneMAC, true}};
    }

    void TearDown() override {
        monitor.reset();
        clock.advance(24h);  // lets the timer loops of a destroyed monitor end
        TempHomeTest::TearDown();
    }

    // Moves the clock a second at a time, so every timer fires as often as it would.
    void pass(std::chrono::seconds duration) {
        for (auto passed = 0s; passed < duration; passed += 1s)
            clock.advance(1s);
    }

    // A monitor that writes its history off this thread, as the program does, after its first
    // scan.
    NetworkMonitor& scannedWritingOffThread() {
        services.saveScannedHistory = &saveHistoryInBackground;
        NetworkMonitor& m = makeMonitor();
        runTask(m.scan());
        return m;
    }

    // Whether the phone's stored name is `name`.
    static bool storedName(const char* name) {
        return loadHistory(gatewayMac).devices.value(phoneMAC).customName ==
               QString::fromUtf8(name);
    }

    NetworkMonitor& makeMonitor() {
        monitor = std::make_unique<NetworkMonitor>(std::move(services));
        QObject::connect(monitor.get(), &NetworkMonitor::statusChanged,
                         [this] { statuses.append(monitor->status()); });
        return *monitor;
    }

    ManualClock clock;
    MonitorServices services;
    test::FakeScanSources* sources = nullptr;
    test::FakeServiceFindings* findings = nullptr;
    test::FakeVendorSource* vendorSource = nullptr;
    test::FakeUsageSource* usageSource = nullptr;
    std::unique_ptr<NetworkMonitor> monitor;
    QStringList statuses;
};

TEST_F(NetworkMonitorTest, ScanShowsItsStepsAndPublishesTheNetwork) {
    NetworkMonitor& m = makeMonitor();
    EXPECT_EQ(m.status(), QStringLiteral("Starting…"));
    runTask(m.scan());
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Detecting network…"),
                                     QStringLiteral("Probing 253 addresses on 192.168.1.0/24…"),
                                     QStringLiteral("Resolving names for 2 devices…"),
                                     QStringLiteral("3 devices online")}));
    EXPECT_FALSE(m.isScanning());
    EXPECT_EQ(m.lastScan(), clock.now());
    EXPECT_EQ(m.network(), homeNetwork());
    ASSERT_TRUE(m.history());
    EXPECT_EQ(m.history()->networkID, gatewayMac);
    EXPECT_EQ(m.history()->ssid, QStringLiteral("Home"));
    EXPECT_EQ(m.devices().size(), 3);
    EXPECT_EQ(m.onlineCount(), 3);
    EXPECT_EQ(loadHistory(gatewayMac).devices.keys(), m.history()->devices.keys());
    EXPECT_EQ(sources->nameQueries,
              (QList<QStringList>{{QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.20")}}));

    // Nothing is due half an hour later: no name step, no query.
    statuses.clear();
    clock.advance(1800s);
    runTask(m.scan());
    EXPECT_EQ(statuses.size(), 3);
    EXPECT_EQ(statuses.last(), QStringLiteral("3 devices online"));
    EXPECT_EQ(sources->nameQueries.size(), 1);
    clock.advance(1s);
    runTask(m.scan());
    EXPECT_EQ(sources->nameQueries.size(), 2);
}

TEST_F(NetworkMonitorTest, WithoutANetworkTheScanStopsAndKeepsTheList) {
    NetworkMonitor& m = makeMonitor();
    runTask(m.scan());
    const QList<Device> shown = m.devices();
    sources->network.reset();
    statuses.clear();
    runTask(m.scan());
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Detecting network…"),
                                     QStringLiteral("Not connected to a network")}));
    EXPECT_EQ(m.network(), std::nullopt);
    EXPECT_EQ(m.devices(), shown);
    EXPECT_FALSE(m.isScanning());
    EXPECT_EQ(sources->sweeps, 1);
}

TEST_F(NetworkMonitorTest, ScanStartedDuringAScanReturnsAtOnce) {
    sources->nameDelay = 5s;
    NetworkMonitor& m = makeMonitor();
    auto first = m.scan();
    ASSERT_TRUE(m.isScanning());
    runTask(m.scan());
    EXPECT_EQ(sources->sweeps, 1);
    clock.advance(5s);
    runTask(std::move(first));
    EXPECT_FALSE(m.isScanning());
}

TEST_F(NetworkMonitorTest, AnotherNetworkLoadsItsHistoryAndForgetsTheRouter) {
    NetworkHistory other{QStringLiteral("192.168.7.1"), QStringLiteral("Cafe"), {}, std::nullopt};
    Device known;
    known.mac = QStringLiteral("bb:00:00:00:00:01");
    known.ip = QStringLiteral("192.168.7.5");
    known.customName = QStringLiteral("Espresso machine");
    other.devices.insert(known.mac, known);
    other.save();

    NetworkMonitor& m = makeMonitor();
    runTask(m.scan());
    int blockErrorSignals = 0;
    QObject::connect(&m, &NetworkMonitor::blockErrorChanged, [&] { ++blockErrorSignals; });

    runTask(m.scan());  // the same network again
    EXPECT_EQ(blockErrorSignals, 0);

    sources->network = LocalNetwork{QStringLiteral("wlan0"), QStringLiteral("192.168.7.10"),
                                    QStringLiteral("255.255.255.0"), QStringLiteral("192.168.7.1"),
                                    std::nullopt, thisMAC};
    sources->findings.arpRows.clear();  // the gateway is not in the table: its address names it
    runTask(m.scan());
    EXPECT_EQ(blockErrorSignals, 1);
    EXPECT_EQ(m.history()->networkID, QStringLiteral("192.168.7.1"));
    EXPECT_EQ(m.history()->ssid, QStringLiteral("Cafe"));
    EXPECT_TRUE(m.history()->devices.contains(known.mac));
    EXPECT_EQ(m.devices().size(), 2);
    EXPECT_EQ(m.status(), QStringLiteral("1 devices online"));
    EXPECT_TRUE(m.blockedMACs().isEmpty());
    EXPECT_TRUE(m.routerLinks().isEmpty());
    EXPECT_EQ(m.routerSnapshot(), std::nullopt);
    EXPECT_FALSE(m.routerPaused());

    sources->network->gateway.reset();
    runTask(m.scan());
    EXPECT_EQ(m.history()->networkID, QStringLiteral("192.168.7.0/24"));
}

TEST_F(NetworkMonitorTest, BrowsingRestartsOnlyAfterFiveMinutes) {
    NetworkMonitor& m = makeMonitor();
    runTask(m.prepare());
    EXPECT_EQ(findings->starts, 1);
    clock.advance(300s);
    runTask(m.scan());
    EXPECT_EQ(findings->starts, 1);
    clock.advance(1s);
    runTask(m.scan());
    EXPECT_EQ(findings->starts, 2);
}

TEST_F(NetworkMonitorTest, EditsMadeWhileTheScanResolvesNamesSurviveIt) {
    NetworkMonitor& m = makeMonitor();
    runTask(m.scan());
    clock.advance(1801s);
    sources->nameDelay = 2s;
    sources->names.hostNames.insert(QStringLiteral("192.168.1.20"), QStringLiteral("phone.lan"));
    auto scan = m.scan();
    ASSERT_EQ(m.status(), QStringLiteral("Resolving names for 2 devices…"));
    m.setCustomName(phoneMAC, QStringLiteral("  Anna  "));
    m.setKindOverride(DeviceKind::tablet, phoneMAC);
    m.forgetDevice(gatewayMac);
    clock.advance(2s);
    runTask(std::move(scan));

    const Device phone = m.history()->devices.value(phoneMAC);
    EXPECT_EQ(phone.customName, QStringLiteral("  Anna  "));
    EXPECT_EQ(phone.kindOverride, DeviceKind::tablet);
    EXPECT_EQ(phone.hostname, QStringLiteral("phone.lan"));
    EXPECT_FALSE(m.history()->devices.contains(gatewayMac));
    EXPECT_EQ(loadHistory(gatewayMac).devices.value(phoneMAC).customName, QStringLiteral("  Anna  "));
}

TEST_F(NetworkMonitorTest, ReverseNamesThatCameLateFillInAtTheNextScan) {
    NetworkMonitor& m = makeMonitor();
    runTask(m.scan());
    ASSERT_EQ(m.history()->devices.value(phoneMAC).hostname, std::nullopt);
    sources->lateNames.insert(QStringLiteral("192.168.1.20"), QStringLiteral("phone.lan"));
    clock.advance(60s);
    runTask(m.scan());
    EXPECT_EQ(sources->nameQueries.size(), 1);  // nothing was due
    const auto shown = std::find_if(m.devices().cbegin(), m.devices().cend(),
                                    [](const Device& d) { return d.mac == phoneMAC; });
    ASSERT_NE(shown, m.devices().cend());
    EXPECT_EQ(shown->hostname, QStringLiteral("phone.lan"));
    EXPECT_EQ(loadHistory(gatewayMac).devices.value(phoneMAC).hostname, QStringLiteral("phone.lan"));
}

TEST_F(NetworkMonitorTest, TheScanWritesItsHistoryOffTheMainThreadBeforePublishing) {
    services.saveScannedHistory = &saveHistoryInBackground;
    NetworkMonitor& m = makeMonitor();
    bool savedBeforePublish = false;
    QObject::connect(&m, &NetworkMonitor::devicesChanged, [&] {
        savedBeforePublish = loadHistory(gatewayMac).devices.contains(phoneMAC);
    });
    runTask(m.scan());
    EXPECT_TRUE(savedBeforePublish);
    EXPECT_EQ(m.devices().size(), 3);

    // An edit saved while the scan's copy waits to be written is never replaced by that copy.
    clock.advance(60s);
    auto scan = m.scan();
    m.setCustomName(phoneMAC, QStringLiteral("Renamed"));
    runTask(std::move(scan));
    const auto renamed = [] {
        return loadHistory(gatewayMac).devices.value(phoneMAC).customName == "Renamed";
    };
    EXPECT_TRUE(QTest::qWaitFor(renamed, 10000));
    clock.advance(60s);
    runTask(m.scan());
    EXPECT_TRUE(renamed());
}

// A command-line mode loads the history while the application runs, the user renames a device in
// the application, the mode records a block and saves: neither save drops the other's change,
// and the application takes the block record in (its end is then the application's to keep).
TEST_F(NetworkMonitorTest, AnotherProgramsSavesAndTheUsersEditsBothStay) {
    services.saveScannedHistory = &saveHistoryInBackground;
    NetworkMonitor& m = makeMonitor();
    runTask(m.scan());
    NetworkHistory mode = loadHistory(gatewayMac);

    m.setCustomName(phoneMAC, QStringLiteral("Anna's phone"));
    const QString dummy = QStringLiteral("02:00:00:00:00:%1").arg(1, 2, 10, QLatin1Char('0'));
    mode.blocks.emplace();
    const QDateTime until = clock.now().addSecs(3600);
    mode.blocks->insert(dummy, BlockEntry{until, clock.now()});
    ASSERT_TRUE(mode.save());
    // The edit is written off this thread, before or after the mode's save.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return loadHistory(gatewayMac).devices.value(phoneMAC).customName == "Anna's phone";
    }, 10000));

    clock.advance(60s);
    runTask(m.scan());
    const NetworkHistory stored = loadHistory(gatewayMac);
    EXPECT_EQ(stored.devices.value(phoneMAC).customName, QStringLiteral("Anna's phone"));
    EXPECT_TRUE(stored.blocks && stored.blocks->contains(dummy));
    EXPECT_EQ(m.blockedUntil(dummy), until);

    // The mode lifts its block: the application's next save does not bring the record back.
    mode.blocks->remove(dummy);
    ASSERT_TRUE(mode.save());
    m.setKindOverride(DeviceKind::phone, phoneMAC);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m.blockedUntil(dummy); }, 10000));
    EXPECT_EQ(loadHistory(gatewayMac).blocks, (QMap<QString, BlockEntry>()));
    EXPECT_EQ(loadHistory(gatewayMac).devices.value(phoneMAC).kindOverride, DeviceKind::phone);
}

// A command-line mode stopped in the middle of its save (Ctrl-Z) holds the history's lock. The
// user's edits in the application return at once and its event loop goes on serving; they are
// written once the lock is let go, and when it is held past the wait the save says so and the
// edits wait for the next save.
TEST_F(NetworkMonitorTest, EditsNeverWaitForAnotherProgramsHoldOnTheHistory) {
    services.saveScannedHistory = &saveHistoryInBackground;
    NetworkMonitor& m = makeMonitor();
    runTask(m.scan());
    const auto stored = [] {
        QFile file(historyFileURL(gatewayMac));  // read without the lock another program holds
        return file.open(QIODevice::ReadOnly) ? decodeHistory(file.readAll()).value_or(NetworkHistory())
                                              : NetworkHistory();
    };
    const auto shown = [&] {
        const auto it = std::find_if(m.devices().cbegin(), m.devices().cend(),
                                     [](const Device& d) { return d.mac == phoneMAC; });
        return it == m.devices().cend() ? Device() : *it;
    };
    // The event loop's longest pause between the ticks of a 1 ms timer.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick;
    qint64 longestPause = 0;
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestPause = std::max(longestPause, sinceTick.restart());
        ++ticks;
    });

    auto holder = std::make_unique<test::HistoryLockHolder>(gatewayMac);
    ASSERT_TRUE(holder->isHolding());
    sinceTick.start();
    tick.start(1);
    QElapsedTimer editing;
    editing.start();
    m.setCustomName(phoneMAC, QStringLiteral("Anna"));
    m.setKindOverride(DeviceKind::tv, phoneMAC);
    m.forgetDevice(gatewayMac);
    const qint64 editMilliseconds = editing.elapsed();
    EXPECT_EQ(shown().customName, QStringLiteral("Anna"));
    EXPECT_EQ(shown().kindOverride, DeviceKind::tv);
    // Far below the lock's wait: the edits never waited for it.
    EXPECT_LT(editMilliseconds, historyLockWait.count() / 2);
    const int ticksBefore = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= ticksBefore + 50; }, 10000))
        << "the loop serves while the lock is held";
    EXPECT_TRUE(holder->isHolding());
    EXPECT_EQ(stored().devices.value(phoneMAC).customName, std::nullopt) << "not written yet";
    std::cout << "[  MEASURED] edits " << editMilliseconds << " ms, longest pause of the loop "
              << longestPause << " ms while another program held the lock\n";

    tick.stop();
    holder->release();
    // The three saves are written in the order they were asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored().devices.contains(gatewayMac); }, 10000));
    EXPECT_EQ(stored().devices.value(phoneMAC).customName, QStringLiteral("Anna"));
    EXPECT_EQ(stored().devices.value(phoneMAC).kindOverride, DeviceKind::tv);
    EXPECT_EQ(m.saveError(), std::nullopt);

    // Held past the wait: the edit stays in the application and is written by the next save.
    holder = std::make_unique<test::HistoryLockHolder>(gatewayMac);
    ASSERT_TRUE(holder->isHolding());
    m.setCustomName(phoneMAC, QStringLiteral("Ben"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.saveError().has_value(); }, 20000));
    EXPECT_TRUE(m.saveError()->contains(
        QStringLiteral("another program holds the lock on this network's history")))
        << m.saveError()->toStdString();
    EXPECT_EQ(m.history()->devices.value(phoneMAC).customName, QStringLiteral("Ben"));
    EXPECT_EQ(stored().devices.value(phoneMAC).customName, QStringLiteral("Anna"));
    holder->release();
    clock.advance(60s);
    runTask(m.scan());
    EXPECT_EQ(stored().devices.value(phoneMAC).customName, QStringLiteral("Ben"));
    EXPECT_EQ(m.saveError(), std::nullopt);
}

// Another program holds the history's lock for 2.5 s while the user renames a device, once or ten
// times, and quits: the last name is on disk when quitting ends, well within its limit.
TEST_F(NetworkMonitorTest, RenamesMadeBehindAnotherProgramsLockAreWrittenAtQuit) {
    NetworkMonitor& m = scannedWritingOffThread();
    for (const int renames : {1, 10}) {
        SCOPED_TRACE(renames);
        test::HistoryLockHolder holder(gatewayMac);
        ASSERT_TRUE(holder.isHolding());
        QObject holding;
        QTimer::singleShot(2500ms, &holding, [&holder] { holder.release(); });
        QString last;
        for (int n = 1; n <= renames; ++n) {
            last = QStringLiteral("Name %1 of %2").arg(n).arg(renames);
            m.setCustomName(phoneMAC, last);
        }
        const RunningClock running(clock);
        QElapsedTimer quitting;
        quitting.start();
        runTask(m.prepareToQuit());
        EXPECT_LT(quitting.elapsed(), 5000);
        EXPECT_FALSE(holder.isHolding());
        EXPECT_EQ(loadHistory(gatewayMac).devices.value(phoneMAC).customName, last);
        EXPECT_EQ(m.saveError(), std::nullopt);
        std::cout << "[  MEASURED] quit after " << renames
                  << " renames behind a 2.5 s lock: " << quitting.elapsed() << " ms\n";
    }
    EXPECT_FALSE(test::fileText(routerLogPath()).contains(QStringLiteral("QUIT:")));
}

// The lock stays held past quitting's limit: the program ends all the same, and its log says which
// history lost its latest changes, and why.
TEST_F(NetworkMonitorTest, QuittingNamesTheHistoryItCouldNotWrite) {
    NetworkMonitor& m = scannedWritingOffThread();
    test::HistoryLockHolder holder(gatewayMac);
    ASSERT_TRUE(holder.isHolding());
    m.setCustomName(phoneMAC, QStringLiteral("Anna"));
    {
        // Quitting's limit passes in half a second.
        const RunningClock running(clock, 20);
        runTask(m.prepareToQuit());
    }
    EXPECT_TRUE(test::fileText(routerLogPath())
                    .contains(QStringLiteral("QUIT: the latest changes of the history ") +
                              historyFileURL(gatewayMac) + QStringLiteral(" were not saved: ")))
        << test::fileText(routerLogPath()).toStdString();
    // The program lives on here: its tries go on, and land once the lock is let go.
    holder.release();
    const RunningClock running(clock);
    EXPECT_TRUE(QTest::qWaitFor([] { return storedName("Anna"); }, 20000));
}

// A rename that could not be saved for another program's lock, then a scan that finds another
// network: the rename reaches the file of the network left once the lock is let go.
TEST_F(NetworkMonitorTest, ARenameThatCouldNotBeSavedReachesTheNetworkLeft) {
    NetworkMonitor& m = scannedWritingOffThread();
    test::HistoryLockHolder holder(gatewayMac);
    ASSERT_TRUE(holder.isHolding());
    m.setCustomName(phoneMAC, QStringLiteral("Anna"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.saveError().has_value(); }, 20000));
    EXPECT_TRUE(m.saveError()->contains(QStringLiteral("another program holds the lock")))
        << m.saveError()->toStdString();

    const QString cafeMAC = QStringLiteral("c0:ff:ee:00:00:%1").arg(1, 2, 10, QLatin1Char('0'));
    sources->findings.arpRows = {{QStringLiteral("192.168.1.1"), cafeMAC, true}};
    clock.advance(60s);
    runTask(m.scan());
    ASSERT_EQ(m.history()->networkID, cafeMAC);
    EXPECT_FALSE(m.history()->devices.contains(phoneMAC));

    holder.release();
    const RunningClock running(clock);
    EXPECT_TRUE(QTest::qWaitFor([] { return storedName("Anna"); }, 20000));
    EXPECT_EQ(m.saveError(), std::nullopt);
}

TEST_F(NetworkMonitorTest, DeviceEditsSaveAndRepublish) {
    NetworkMonitor& m = makeMonitor();
    m.forgetDevice(phoneMAC);  // no history yet: nothing to do, nothing breaks
    runTask(m.scan());

    struct Case {
        QString typed;
        std::optional<QString> stored;
    };
    const Case cases[] = {{QStringLiteral(" Anna "), QStringLiteral(" Anna ")},
                          {QStringLiteral(" \t "), std::nullopt},
                          {QStringLiteral("\n"), QStringLiteral("\n")}};
    for (const Case& c : cases) {
        m.setCustomName(phoneMAC, c.typed);
        EXPECT_EQ(loadHistory(gatewayMac).devices.value(phoneMAC).customName, c.stored);
        const auto shown = std::find_if(m.devices().cbegin(), m.devices().cend(),
                                        [](const Device& d) { return d.mac == phoneMAC; });
        ASSERT_NE(shown, m.devices().cend());
        EXPECT_EQ(shown->customName, c.stored);
    }

    m.setKindOverride(DeviceKind::tv, QStringLiteral("ff:ff:00:00:00:01"));  // unknown MAC
    EXPECT_FALSE(m.history()->devices.contains(QStringLiteral("ff:ff:00:00:00:01")));

    m.forgetDevice(phoneMAC);
    EXPECT_FALSE(loadHistory(gatewayMac).devices.contains(phoneMAC));
    EXPECT_EQ(m.devices().size(), 2);
}

TEST_F(NetworkMonitorTest, StartRunsOnceAndTheScanTimerFollowsTheInterval) {
    QSettings().setValue(QStringLiteral("scanInterval"), 120);
    NetworkMonitor& m = makeMonitor();
    EXPECT_EQ(m.scanInterval(), 120);
    m.start();
    m.start();
    EXPECT_EQ(vendorSource->loads, QList<bool>{false});
    EXPECT_EQ(findings->starts, 1);
    EXPECT_EQ(sources->sweeps, 1);

    pass(119s);
    EXPECT_EQ(sources->sweeps, 1);
    pass(1s);
    EXPECT_EQ(sources->sweeps, 2);

    pass(30s);
    m.setScanInterval(30);
    EXPECT_EQ(QSettings().value(QStringLiteral("scanInterval")).toDouble(), 30);
    pass(29s);
    EXPECT_EQ(sources->sweeps, 2);
    pass(1s);
    EXPECT_EQ(sources->sweeps, 3);
    pass(120s);
    EXPECT_EQ(sources->sweeps, 7);
}

TEST_F(NetworkMonitorTest, UsageIsSampledEveryThreeSecondsOnceANetworkIsKnown) {
    NetworkMonitor& m = makeMonitor();
    m.start();
    clock.advance(3s);
    EXPECT_EQ(usageSource->sampled, QStringList{QStringLiteral("eth0")});
    EXPECT_EQ(m.usage().downloadedSinceLaunch, 1u);
}

TEST_F(NetworkMonitorTest, StoredIntervalThatIsNoNumberMeansSixtySeconds) {
    QSettings().setValue(QStringLiteral("scanInterval"), QStringLiteral("often"));
    EXPECT_EQ(makeMonitor().scanInterval(), 60);
}

TEST_F(NetworkMonitorTest, IntervalSetBeforeStartIsStoredWithoutATimer) {
    NetworkMonitor& m = makeMonitor();
    m.setScanInterval(45);
    EXPECT_EQ(QSettings().value(QStringLiteral("scanInterval")).toDouble(), 45);
    clock.advance(600s);
    EXPECT_EQ(sources->sweeps, 0);
}

TEST_F(NetworkMonitorTest, PrepareLoadsVendorsAndScansWithoutTimers) {
    vendorSource->table.tables[24].insert(0x001122, QStringLiteral("Acme"));
    NetworkMonitor& m = makeMonitor();
    runTask(m.prepare());
    EXPECT_TRUE(m.isStarted());
    EXPECT_EQ(m.vendorCount(), 2);
    EXPECT_EQ(m.history()->devices.value(gatewayMac).vendor, QStringLiteral("Acme"));
    clock.advance(3600s);
    EXPECT_EQ(sources->sweeps, 1);
    EXPECT_TRUE(usageSource->sampled.isEmpty());

    m.start();  // after prepare: nothing
    EXPECT_EQ(findings->starts, 1);

    statuses.clear();
    runTask(m.reloadVendors());
    EXPECT_EQ(vendorSource->loads, (QList<bool>{false, true}));
    EXPECT_EQ(statuses.mid(0, 2), (QStringList{QStringLiteral("Downloading manufacturer database…"),
                                               QStringLiteral("Detecting network…")}));
}

}  // namespace
}  // namespace velmora
