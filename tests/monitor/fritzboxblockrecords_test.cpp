#include "monitor/monitortexts.h"
#include "support/fakefritzboxrouter.h"
#include "support/historyprograms.h"
#include "support/routermonitortest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// A monitor whose router is the fake FRITZ!Box, found by real detection on 127.0.0.1. The box
// bars an address, not a device: the phone's timed block has to be lifted where it was made,
// whether the phone is still there by then or not.
class FritzBoxBlockRecordsTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        box.hosts = {{phoneMAC.toUpper(), phoneIP, jsonText("phone"), jsonText("802.11"), true},
                     {jsonText("AA:BB:CC:00:00:21"), jsonText("192.168.1.21"), jsonText("desk"),
                      jsonText("Ethernet"), true}};
        monitor = std::make_unique<NetworkMonitor>(loopbackHomeServices(
            clock, box.servers(), signIns, RouterSignIn{user, password},
            ARPEntry{phoneIP, phoneMAC, true}));
    }

    void TearDown() override {
        monitor.reset();
        TempHomeTest::TearDown();
    }

    std::optional<BlockEntry> record(const QString& mac) const {
        const std::optional<QMap<QString, BlockEntry>> blocks = loadHistory(homeGatewayMAC).blocks;
        if (!blocks || !blocks->contains(mac))
            return std::nullopt;
        return blocks->value(mac);
    }
    std::optional<BlockEntry> record() const { return record(phoneMAC); }

    // Another program on this computer blocks `mac` until `until` at `address`, and records it.
    static bool blockedByAnotherProgram(const QString& mac, const QDateTime& until,
                                        const QString& address) {
        QProcess other;
        if (!startHelper(other, QStringLiteral(VELMORA_HISTORYEDIT),
                         {homeGatewayMAC, mac, QStringLiteral("Guest tablet"),
                          until.toString(Qt::ISODate), address},
                         "loaded"))
            return false;
        other.write("go\n");
        return other.waitForFinished(30000) && other.readAll().trimmed() == "saved";
    }

    ManualClock clock;
    MemorySignInStore signIns;
    const QString user = jsonText("fritz1234");
    const QString password = jsonText("pa$$word");
    const QString phoneMAC = jsonText("aa:bb:cc:00:00:20");
    const QString phoneIP = jsonText("192.168.1.20");
    FakeFritzBoxRouter box{user, password};
    std::unique_ptr<NetworkMonitor> monitor;
};

// The block is made and recorded with its address; by its end the phone has gone one way or
// another. A scan after the end reads the box first (which must leave the record standing), and
// its expiry pass lifts the bar on the phone's old address and drops the record. Where no host of
// the box's list holds that address any more, the box answers 714 and keeps its bar: the record
// stays, tried again later and later, until a reading lists a host there again, which brings the
// lift on at once. A bar the owner set on the phone's new address is never touched.
TEST_F(FritzBoxBlockRecordsTest, ATimedBlockIsLiftedWhereItWasMadeWhereverThePhoneWent) {
    const QString newcomerMAC = jsonText("AA:BB:CC:00:00:50");
    const QString movedIP = jsonText("192.168.1.30");
    const auto moved = [movedIP](QList<FakeFritzHost>& hosts) { hosts[0].ip = movedIP; };
    struct Case {
        const char* what;
        std::function<void(FakeFritzBoxRouter&)> since;
        bool liftedAtEnd;
    } cases[] = {
        {"left, listed inactive", [](FakeFritzBoxRouter& b) { b.hosts[0].active = false; }, true},
        {"gone from the list", [](FakeFritzBoxRouter& b) { b.hosts.removeFirst(); }, false},
        {"moved, a newcomer at its address",
         [&](FakeFritzBoxRouter& b) {
             moved(b.hosts);
             b.hosts.append({newcomerMAC, phoneIP, std::nullopt, std::nullopt, true});
         },
         true},
        {"moved", [&](FakeFritzBoxRouter& b) { moved(b.hosts); }, false},
        {"moved, barred there by the owner",
         [&](FakeFritzBoxRouter& b) {
             moved(b.hosts);
             b.disallowed.insert(movedIP);
         },
         false},
    };
    const QList<FakeFritzHost> present = box.hosts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.hosts = present;
        box.disallowed.clear();
        runTask(monitor->scan());
        runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(900)));
        ASSERT_EQ(monitor->blockError(), std::nullopt);
        ASSERT_EQ(box.disallowed, QSet<QString>{phoneIP});
        ASSERT_TRUE(record());
        EXPECT_EQ(record()->address, phoneIP);

        c.since(box);
        const QSet<QString> ownersBars = box.disallowed - QSet<QString>{phoneIP};
        clock.advance(901s);
        runTask(monitor->scan());
        EXPECT_EQ(monitor->routerLastUpdate(), clock.now());
        if (!c.liftedAtEnd) {
            // The sentence names the address of the bar, where the box shows nobody now.
            const QString noDeviceThere =
                QStringLiteral("The FRITZ!Box doesn't show any device at ") + phoneIP +
                QStringLiteral(
                    ", where this device's block stands, so that block can't be "
                    "lifted right now.");
            EXPECT_EQ(monitor->blockError(), noDeviceThere);
            EXPECT_TRUE(monitor->expiryError(phoneMAC).value_or(QString()).contains(noDeviceThere));
            EXPECT_TRUE(record());
            EXPECT_TRUE(box.disallowed.contains(phoneIP));
            // Tried at 30, 90, 210 and 450 s after the first, and not again before 930 s.
            const qsizetype released = box.actions.count("DisallowWANAccessByIP");
            for (int pass = 0; pass < 20; ++pass) {
                clock.advance(30s);
                runTask(monitor->expireBlocks());
            }
            EXPECT_EQ(box.actions.count("DisallowWANAccessByIP") - released, 4);
            EXPECT_TRUE(record());
            EXPECT_TRUE(box.disallowed.contains(phoneIP));

            // A host at the address again: the scan's reading lists it, and its pass lifts the
            // bar long before the next try was due.
            box.hosts.append({newcomerMAC, phoneIP, std::nullopt, std::nullopt, true});
            clock.advance(1s);
            runTask(monitor->scan());
        }
        EXPECT_EQ(monitor->blockError(), std::nullopt);
        EXPECT_EQ(box.disallowed, ownersBars);
        EXPECT_FALSE(record());
        EXPECT_FALSE(monitor->expiryError(phoneMAC));
        EXPECT_EQ(monitor->blockedMACs().contains(phoneMAC), !ownersBars.isEmpty());
        clock.advance(300s);
    }
    EXPECT_TRUE(box.complaints.isEmpty()) << box.complaints.join(u'\n').toStdString();
}

// The phone was blocked at .20 and left; the tablet took .20 and was blocked as well, by another
// program or by this one. The bar stays until the last record on the address ends: the phone's
// record goes at its end with no change on the box, the tablet's lifts the bar and goes.
TEST_F(FritzBoxBlockRecordsTest, AnAddressTwoRecordsStandOnStaysBarredUntilTheLastEnds) {
    const QString tabletMAC = jsonText("aa:bb:cc:00:00:60");
    for (const bool byAnotherProgram : {true, false}) {
        SCOPED_TRACE(byAnotherProgram ? "tablet blocked by another program" : "both by this one");
        box.hosts = {{phoneMAC.toUpper(), phoneIP, jsonText("phone"), jsonText("802.11"), true}};
        box.disallowed.clear();
        clock.advance(300s);
        runTask(monitor->scan());
        runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(900)));
        ASSERT_EQ(box.disallowed, QSet<QString>{phoneIP});

        box.hosts = {{tabletMAC.toUpper(), phoneIP, jsonText("tablet"), jsonText("802.11"), true}};
        if (byAnotherProgram) {
            ASSERT_TRUE(blockedByAnotherProgram(tabletMAC, clock.now().addSecs(1800), phoneIP));
        } else {
            runTask(monitor->blockDevice(deviceWithMAC(tabletMAC), clock.now().addSecs(1800)));
            ASSERT_EQ(monitor->blockError(), std::nullopt);
        }
        ASSERT_EQ(record(tabletMAC).value_or(BlockEntry{}).address, phoneIP);
        const qsizetype changes = box.actions.count("DisallowWANAccessByIP");

        clock.advance(901s);
        runTask(monitor->scan());
        EXPECT_FALSE(record());
        EXPECT_TRUE(record(tabletMAC));
        EXPECT_EQ(box.disallowed, QSet<QString>{phoneIP});
        EXPECT_EQ(box.actions.count("DisallowWANAccessByIP"), changes);
        EXPECT_EQ(monitor->blockError(), std::nullopt);
        EXPECT_TRUE(monitor->blockedMACs().contains(tabletMAC));

        clock.advance(900s);
        runTask(monitor->scan());
        EXPECT_FALSE(record(tabletMAC));
        EXPECT_TRUE(box.disallowed.isEmpty());
        EXPECT_EQ(monitor->blockError(), std::nullopt);
    }
    EXPECT_TRUE(box.complaints.isEmpty()) << box.complaints.join(u'\n').toStdString();
}

// Both devices away (the phone gone, the tablet listed inactive), both blocked on one address by
// this program: the user's Unblock of the one drops its record and leaves the bar for the other;
// the Unblock of the other lifts it.
TEST_F(FritzBoxBlockRecordsTest, TheUsersUnblockOfAwayDevicesOnOneAddressWorks) {
    const QString tabletMAC = jsonText("aa:bb:cc:00:00:60");
    box.hosts = {{phoneMAC.toUpper(), phoneIP, jsonText("phone"), jsonText("802.11"), true}};
    runTask(monitor->scan());
    runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(3600)));
    box.hosts = {{tabletMAC.toUpper(), phoneIP, jsonText("tablet"), jsonText("802.11"), true}};
    runTask(monitor->blockDevice(deviceWithMAC(tabletMAC), clock.now().addSecs(3600)));
    ASSERT_EQ(record(tabletMAC).value_or(BlockEntry{}).address, phoneIP);
    box.hosts.first().active = false;
    clock.advance(300s);
    runTask(monitor->scan());
    ASSERT_TRUE(record());
    ASSERT_TRUE(record(tabletMAC));
    EXPECT_TRUE(monitor->blockedMACs().contains(phoneMAC));
    EXPECT_TRUE(monitor->blockedMACs().contains(tabletMAC));

    runTask(monitor->unblockDevice(phoneMAC));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_FALSE(record());
    EXPECT_FALSE(monitor->blockedMACs().contains(phoneMAC));
    EXPECT_EQ(box.disallowed, QSet<QString>{phoneIP});

    runTask(monitor->unblockDevice(tabletMAC));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_FALSE(record(tabletMAC));
    EXPECT_FALSE(monitor->blockedMACs().contains(tabletMAC));
    EXPECT_TRUE(box.disallowed.isEmpty());
}

// The phone was blocked at .20 and moved to .30, a newcomer took .20; the user renews the phone's
// block. The bar on .20 is lifted first, and the record naming .30 must be on disk before the box bars .30. Where another
// program holds the history's lock at that moment, nothing is barred: the user is told why, the
// device is shown unblocked, and once the lock is free the file names no bar either. With the
// lock free the renewal bars .30 and the file names it.
TEST_F(FritzBoxBlockRecordsTest, ARenewalAfterAMoveBarsNothingTheFileDoesNotName) {
    monitor.reset();
    MonitorServices services = loopbackHomeServices(clock, box.servers(), signIns,
                                                    RouterSignIn{user, password},
                                                    ARPEntry{phoneIP, phoneMAC, true});
    services.saveScannedHistory = &saveHistoryInBackground;
    monitor = std::make_unique<NetworkMonitor>(std::move(services));
    const QString movedIP = jsonText("192.168.1.30");
    const QList<FakeFritzHost> present = box.hosts;
    for (const bool lockHeld : {true, false}) {
        SCOPED_TRACE(lockHeld ? "another program holds the lock" : "the lock is free");
        box.hosts = present;
        box.disallowed.clear();
        clock.advance(300s);
        runTask(monitor->scan());
        runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(900)));
        ASSERT_EQ(box.disallowed, QSet<QString>{phoneIP});
        ASSERT_EQ(record().value_or(BlockEntry{}).address, phoneIP);

        // A newcomer took .20, so the box can release it.
        box.hosts[0].ip = movedIP;
        box.hosts.append({jsonText("AA:BB:CC:00:00:50"), phoneIP, std::nullopt, std::nullopt, true});
        // Taken as the box releases .20: after the renewal's own record went to disk, before the
        // record of the new address does.
        std::unique_ptr<HistoryLockHolder> holder;
        box.beforeAnswer = [&](const QString& action, const QMap<QString, QString>& arguments) {
            if (lockHeld && !holder && action == QLatin1String("DisallowWANAccessByIP") &&
                arguments.value(QStringLiteral("NewDisallow")) == QLatin1String("0"))
                holder = std::make_unique<HistoryLockHolder>(homeGatewayMAC);
        };
        const QDateTime until = clock.now().addSecs(3600);
        runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), until));
        box.beforeAnswer = nullptr;
        if (!lockHeld) {
            EXPECT_EQ(monitor->blockError(), std::nullopt);
            EXPECT_EQ(box.disallowed, QSet<QString>{movedIP});
            EXPECT_EQ(record().value_or(BlockEntry{}).address, movedIP);
            // In whole seconds, as the file keeps it.
            EXPECT_EQ(record().value_or(BlockEntry{}).until.value_or(QDateTime()).toSecsSinceEpoch(),
                      until.toSecsSinceEpoch());
            EXPECT_TRUE(monitor->blockedMACs().contains(phoneMAC));
            continue;
        }
        ASSERT_TRUE(holder && holder->isHolding());
        EXPECT_TRUE(box.disallowed.isEmpty()) << "no block is sent";
        EXPECT_EQ(monitor->blockError(), monitortexts::blockNotRecorded(
                                             historyLockHeldReason(), historyFolder(homeGatewayMAC)));
        EXPECT_FALSE(monitor->blockedMACs().contains(phoneMAC));
        EXPECT_NE(record().value_or(BlockEntry{}).address, movedIP);
        EXPECT_FALSE(monitor->history()->blocks->contains(phoneMAC));

        holder->release();
        const RunningClock running(clock);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !record(); }, 20000))
            << "the earlier bar is gone, and so is its record";
        EXPECT_TRUE(box.disallowed.isEmpty());
        EXPECT_FALSE(monitor->history()->blocks->contains(phoneMAC));
    }
    EXPECT_TRUE(box.complaints.isEmpty()) << box.complaints.join(u'\n').toStdString();
}

// The phone was blocked at .20 and moved to .30, and no host holds .20 now: the box can neither
// read nor release the bar there, and the renewal stops before barring .30. The user is told
// which address cannot be released, and the earlier record stays for the bar that stands.
TEST_F(FritzBoxBlockRecordsTest, ARenewalWhoseEarlierBarCannotBeLiftedNamesItsAddress) {
    const QString movedIP = jsonText("192.168.1.30");
    runTask(monitor->scan());
    const QDateTime firstEnd = clock.now().addSecs(900);
    runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), firstEnd));
    const std::optional<BlockEntry> first = record();
    ASSERT_EQ(first.value_or(BlockEntry{}).address, phoneIP);

    box.hosts[0].ip = movedIP;
    clock.advance(60s);
    runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(3600)));
    EXPECT_EQ(monitor->blockError(),
              QStringLiteral("The FRITZ!Box doesn't show any device at ") + phoneIP +
                  QStringLiteral(", where this device's earlier block stands, so that block "
                                 "can't be lifted and the device wasn't blocked at its new "
                                 "address."));
    EXPECT_EQ(box.disallowed, QSet<QString>{phoneIP});
    EXPECT_EQ(record(), first);
    EXPECT_TRUE(box.complaints.isEmpty()) << box.complaints.join(u'\n').toStdString();
}

// Another program blocks a device the box's list cannot show (it is not in the list) and records
// it. This program shows the device blocked as soon as a save takes the record in, not at its
// next reading of the box, and unblocked as soon as a save finds the record gone.
TEST_F(FritzBoxBlockRecordsTest, ARecordTakenInFromTheFileIsShownAtOnce) {
    const QString tabletMAC = jsonText("aa:bb:cc:00:00:60");
    runTask(monitor->scan());
    const std::optional<QDateTime> readAt = monitor->routerLastUpdate();
    ASSERT_TRUE(readAt);
    ASSERT_FALSE(monitor->blockedMACs().contains(tabletMAC));
    HistoryBlockWriter other(homeGatewayMAC);
    ASSERT_TRUE(other.isRunning());
    const auto takenIn = [&](bool recorded) {
        return QTest::qWaitFor(
            [&] {
                const auto& blocks = monitor->history()->blocks;
                return (blocks && blocks->contains(tabletMAC)) == recorded;
            },
            5000);
    };

    ASSERT_TRUE(other.record(tabletMAC, BlockEntry{clock.now().addSecs(3600), clock.now(),
                                                   jsonText("192.168.1.60")}));
    monitor->setCustomName(phoneMAC, jsonText("Anna's phone"));
    ASSERT_TRUE(takenIn(true));
    EXPECT_TRUE(monitor->blockedMACs().contains(tabletMAC));

    ASSERT_TRUE(other.remove(tabletMAC));
    monitor->setCustomName(phoneMAC, jsonText("Anna"));
    ASSERT_TRUE(takenIn(false));
    EXPECT_FALSE(monitor->blockedMACs().contains(tabletMAC));
    EXPECT_EQ(monitor->routerLastUpdate(), readAt) << "no reading of the box came between";
}

// A record written before blocks kept their address is lifted at the phone's address of the
// moment: while the phone is away that cannot be done, and the record stays for a later pass.
TEST_F(FritzBoxBlockRecordsTest, ARecordWithoutAnAddressIsLiftedWhereThePhoneIsNow) {
    NetworkHistory history = loadHistory(homeGatewayMAC);
    history.blocks = QMap<QString, BlockEntry>{
        {phoneMAC, BlockEntry{clock.now().addSecs(-1), clock.now().addSecs(-900)}}};
    ASSERT_TRUE(history.save());
    box.disallowed = {phoneIP};
    box.hosts[0].active = false;

    runTask(monitor->scan());
    EXPECT_TRUE(monitor->blockError().value_or(QString()).contains(u"doesn't show an address"));
    EXPECT_TRUE(record());
    EXPECT_EQ(box.disallowed, QSet<QString>{phoneIP});

    box.hosts[0].active = true;
    clock.advance(301s);
    runTask(monitor->scan());
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    EXPECT_FALSE(record());
    EXPECT_TRUE(box.disallowed.isEmpty());
}

}  // namespace
}  // namespace velmora::test
