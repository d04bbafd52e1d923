#include "support/fakefritzboxrouter.h"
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

    std::optional<BlockEntry> record() const {
        const std::optional<QMap<QString, BlockEntry>> blocks = loadHistory(homeGatewayMAC).blocks;
        if (!blocks || !blocks->contains(phoneMAC))
            return std::nullopt;
        return blocks->value(phoneMAC);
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
// its expiry pass lifts the bar on the phone's old address and drops the record.
TEST_F(FritzBoxBlockRecordsTest, ATimedBlockIsLiftedWhereItWasMadeWhereverThePhoneWent) {
    const QString newcomerMAC = jsonText("AA:BB:CC:00:00:50");
    const QString movedIP = jsonText("192.168.1.30");
    struct Case {
        const char* what;
        std::function<void(QList<FakeFritzHost>&)> since;
    } cases[] = {
        {"left, listed inactive", [](QList<FakeFritzHost>& hosts) { hosts[0].active = false; }},
        {"gone from the list", [](QList<FakeFritzHost>& hosts) { hosts.removeFirst(); }},
        {"moved, a newcomer at its address",
         [&](QList<FakeFritzHost>& hosts) {
             hosts[0].ip = movedIP;
             hosts.append({newcomerMAC, phoneIP, std::nullopt, std::nullopt, true});
         }},
        {"moved", [&](QList<FakeFritzHost>& hosts) { hosts[0].ip = movedIP; }},
    };
    const QList<FakeFritzHost> present = box.hosts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.hosts = present;
        runTask(monitor->scan());
        runTask(monitor->blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(900)));
        ASSERT_EQ(monitor->blockError(), std::nullopt);
        ASSERT_EQ(box.disallowed, QSet<QString>{phoneIP});
        ASSERT_TRUE(record());
        EXPECT_EQ(record()->address, phoneIP);

        c.since(box.hosts);
        clock.advance(901s);
        runTask(monitor->scan());
        EXPECT_EQ(monitor->routerLastUpdate(), clock.now());
        EXPECT_EQ(monitor->blockError(), std::nullopt);
        EXPECT_TRUE(box.disallowed.isEmpty());
        EXPECT_FALSE(record());
        EXPECT_FALSE(monitor->blockedMACs().contains(phoneMAC));
    }
    EXPECT_TRUE(box.complaints.isEmpty()) << box.complaints.join(u'\n').toStdString();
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
