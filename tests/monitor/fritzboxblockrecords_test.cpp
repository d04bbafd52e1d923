#include "support/fakefritzboxrouter.h"
#include "support/historyprograms.h"
#include "support/routermonitortest.h"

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
    const QString noAddress = jsonText(
        "The FRITZ!Box doesn't show an address for this device right now, so it can't be changed.");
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
            EXPECT_EQ(monitor->blockError(), noAddress);
            EXPECT_EQ(monitor->expiryError(phoneMAC).value_or(QString()).contains(noAddress), true);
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
