#include "router/drivers/huaweirouter.h"
#include "support/fakefritzboxrouter.h"
#include "support/fakehuaweigateway.h"
#include "support/historyprograms.h"
#include "support/routermonitortest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Two programs keep one history beside a router that bars addresses. The phone was blocked at
// .20 and moved on; the tablet took .20 and was blocked there too: two records stand on one bar.
// The phone's block ends while the user gives the tablet its internet back in the other program.
// Each program takes in the file, sees the other's record on .20 and drops its own without a
// change on the router; whichever drop lands last must find no record left and lift the bar.
class SharedAddressLiftsTest : public TempHomeTest {
protected:
    // Both records on file, both programs started and scanned with the real writer thread, on
    // the router at `servers`; then the phone's block ends in one program while the user
    // unblocks the tablet in the other, both begun before either goes on. Afterwards the bar is
    // gone (`barFree`) and so is every record. A router that keeps `oneSessionAtATime` (a second
    // sign-in ends the first) has the unblock's conversation wait for the expiry's: its sign-in is
    // looked up only once the expiry is over. The drops and the looks at the file that decide
    // who lifts still run side by side.
    void liftTogether(QList<const FakeHttpServer*> servers, const QString& user, bool expiryHere,
                      const std::function<bool()>& barFree, bool oneSessionAtATime = false) {
        writeBothRecords();
        std::unique_ptr<NetworkMonitor> here = startedMonitor(servers, user, signInsHere);
        std::unique_ptr<NetworkMonitor> there = startedMonitor(servers, user, signInsThere);

        clock.advance(601s);
        NetworkMonitor& expiring = expiryHere ? *here : *there;
        NetworkMonitor& unblocking = expiryHere ? *there : *here;
        MemorySignInStore& unblockingSignIns = expiryHere ? signInsThere : signInsHere;
        unblockingSignIns.hung = oneSessionAtATime;
        QCoro::Task<> expiry = expiring.expireBlocks();
        QCoro::Task<> unblock = unblocking.unblockDevice(tabletMAC);
        runTask(std::move(expiry));
        unblockingSignIns.answer();
        runTask(std::move(unblock));
        // What each has handed its writer is on disk once it quits.
        runTask(together(here->prepareToQuit(), there->prepareToQuit()));

        EXPECT_EQ(expiring.blockError(), std::nullopt);
        EXPECT_EQ(unblocking.blockError(), std::nullopt);
        EXPECT_TRUE(barFree());
        EXPECT_EQ(loadHistory(homeGatewayMAC).blocks.value_or(QMap<QString, BlockEntry>()),
                  (QMap<QString, BlockEntry>()));
    }

    // The phone's record ended at 10 minutes from now, the tablet's an hour from now, both on
    // the shared address.
    void writeBothRecords() {
        NetworkHistory history = loadHistory(homeGatewayMAC);
        history.blocks = QMap<QString, BlockEntry>{
            {phoneMAC, BlockEntry{clock.now().addSecs(600), clock.now().addSecs(-600), sharedIP}},
            {tabletMAC, BlockEntry{clock.now().addSecs(3600), clock.now().addSecs(-60), sharedIP}}};
        ASSERT_TRUE(history.save());
    }

    std::unique_ptr<NetworkMonitor> startedMonitor(QList<const FakeHttpServer*> servers,
                                                   const QString& user,
                                                   MemorySignInStore& signIns) {
        MonitorServices services =
            loopbackHomeServices(clock, std::move(servers), signIns, RouterSignIn{user, password},
                                 ARPEntry{sharedIP, tabletMAC, true});
        services.saveScannedHistory = saveHistoryInBackground;
        auto monitor = std::make_unique<NetworkMonitor>(std::move(services));
        runTask(monitor->scan());
        EXPECT_EQ(monitor->history()->blocks.value_or(QMap<QString, BlockEntry>()).size(), 2);
        return monitor;
    }

    // The same with the second program a process of its own, on the FRITZ!Box `box`: its
    // lift and this one's run at the same time, in whatever order their steps fall.
    void liftBesideASecondProcess(FakeFritzBoxRouter& box, const QString& user, bool expiryHere) {
        writeBothRecords();
        std::unique_ptr<NetworkMonitor> here = startedMonitor(box.servers(), user, signInsHere);
        MonitorProgram there(homeGatewayMAC, RouterSignIn{user, password}, clock.now(),
                             box.servers());
        ASSERT_TRUE(there.isRunning());
        ASSERT_EQ(runTask(there.ask("scan")), "done");

        clock.advance(601s);
        ASSERT_EQ(runTask(there.ask("at " + QByteArray::number(clock.now().toSecsSinceEpoch()))),
                  "done");
        const QByteArray command = expiryHere ? "unblock " + tabletMAC.toUtf8() : "expire";
        QCoro::Task<QByteArray> answer = there.ask(command);
        QCoro::Task<> lift = expiryHere ? here->expireBlocks() : here->unblockDevice(tabletMAC);
        EXPECT_EQ(runTask(answerWith(std::move(lift), std::move(answer))), "done");
        // What each has handed its writer is on disk once it quits.
        QCoro::Task<> quitting = here->prepareToQuit();
        EXPECT_EQ(runTask(answerWith(std::move(quitting), there.ask("quit"))), "done");

        EXPECT_EQ(here->blockError(), std::nullopt);
        EXPECT_TRUE(box.disallowed.isEmpty());
        EXPECT_EQ(loadHistory(homeGatewayMAC).blocks.value_or(QMap<QString, BlockEntry>()),
                  (QMap<QString, BlockEntry>()));
    }

    static QCoro::Task<QByteArray> answerWith(QCoro::Task<> first, QCoro::Task<QByteArray> answer) {
        co_await std::move(first);
        const QByteArray answered = co_await std::move(answer);
        co_return answered;
    }

    static QCoro::Task<> together(QCoro::Task<> first, QCoro::Task<> second) {
        co_await std::move(first);
        co_await std::move(second);
    }

    ManualClock clock;
    MemorySignInStore signInsHere;
    MemorySignInStore signInsThere;
    const QString password = jsonText("pa$$word");
    const QString phoneMAC = jsonText("aa:bb:cc:00:00:20");
    const QString tabletMAC = jsonText("aa:bb:cc:00:00:60");
    const QString sharedIP = jsonText("192.168.1.20");
    const QString movedIP = jsonText("192.168.1.21");
};

const char* order(bool expiryHere) {
    return expiryHere ? "expiry here, unblock there" : "unblock here, expiry there";
}

// The second program in this process, and a process of its own.
TEST_F(SharedAddressLiftsTest, OnAFritzBoxTheLastRecordToGoLiftsTheBar) {
    const QString user = jsonText("fritz1234");
    for (const bool secondProcess : {false, true}) {
        for (const bool expiryHere : {true, false}) {
            SCOPED_TRACE(secondProcess ? "a second process" : "a second monitor in this process");
            SCOPED_TRACE(order(expiryHere));
            FakeFritzBoxRouter box{user, password};
            box.hosts = {
                {tabletMAC.toUpper(), sharedIP, jsonText("tablet"), jsonText("802.11"), true},
                {phoneMAC.toUpper(), movedIP, jsonText("phone"), jsonText("802.11"), true}};
            box.disallowed = {sharedIP};
            if (secondProcess)
                liftBesideASecondProcess(box, user, expiryHere);
            else
                liftTogether(box.servers(), user, expiryHere,
                             [&] { return box.disallowed.isEmpty(); });
            EXPECT_TRUE(box.complaints.isEmpty()) << box.complaints.join(u'\n').toStdString();
        }
    }
}

TEST_F(SharedAddressLiftsTest, OnAHuaweiGatewayTheLastRecordToGoLiftsTheRule) {
    for (const bool expiryHere : {true, false}) {
        SCOPED_TRACE(order(expiryHere));
        FakeHuaweiGateway gateway;
        gateway.password = password;
        gateway.devices = {{tabletMAC.toUpper(), sharedIP}, {phoneMAC.toUpper(), movedIP}};
        FakeHuaweiGateway::Rule rule;
        rule.name = HuaweiRouter::blockRuleName(jsonText("phone"));
        rule.sourceStart = sharedIP;
        gateway.filterEnabled = true;
        gateway.addRule(rule);
        liftTogether({&gateway.server()}, gateway.user, expiryHere,
                     [&] { return gateway.rules.isEmpty(); }, true);
        EXPECT_TRUE(gateway.protocolFaults().isEmpty());
    }
}

}  // namespace
}  // namespace velmora::test
