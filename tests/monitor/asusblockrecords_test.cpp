#include "support/fakeasusrouter.h"
#include "support/loopbackrouterdetector.h"
#include "support/qtprinters.h"
#include "support/routermonitortest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// A monitor whose router is the ASUS fake, found by real detection on 127.0.0.1.
class ASUSBlockRecordsTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        clock.passSleeps();
        phoneMAC = QStringLiteral("a4:5e:60:00:00:%1").arg(20);
        router.clients.insert(
            phoneMAC, FakeASUSRouter::clientEntry(phoneMAC.toUpper(), "192.168.1.20", "Phone"));
        emptyLists();
        signIns.signIns.insert(homeGatewayMAC, RouterSignIn{router.user, router.password});
        FakeScanSources* sources = nullptr;
        MonitorServices services =
            scriptedRouterServices(clock, std::make_shared<ScriptedRouter>(), signIns, &sources);
        const ARPEntry phoneRow{QStringLiteral("192.168.1.20"), phoneMAC, true};
        sources->findings.arpRows.append(phoneRow);
        services.routerDetector =
            std::make_unique<LoopbackRouterDetector>(QList<const FakeHttpServer*>{&router}, clock);
        monitor = std::make_unique<NetworkMonitor>(std::move(services));
    }

    void TearDown() override {
        monitor.reset();
        TempHomeTest::TearDown();
    }

    void phoneBlockedOnTheRouter() {
        router.nvram.insert("MULTIFILTER_ENABLE", "2");
        router.nvram.insert("MULTIFILTER_MAC", phoneMAC.toUpper());
        router.nvram.insert("MULTIFILTER_DEVICENAME", "Phone");
    }

    void emptyLists() {
        router.nvram = {{"MULTIFILTER_ALL", "1"},
                        {"MULTIFILTER_ENABLE", ""},
                        {"MULTIFILTER_MAC", ""},
                        {"MULTIFILTER_DEVICENAME", ""}};
    }

    // A scan late enough for the router to be polled again; true when it was.
    bool scanPollingTheRouter() {
        clock.advance(301s);
        const qsizetype signInsBefore = router.requestsTo("/login.cgi").size();
        runTask(monitor->scan());
        return router.requestsTo("/login.cgi").size() == signInsBefore + 1;
    }

    bool hasBlockRecord() const {
        return monitor->history()->blocks && monitor->history()->blocks->contains(phoneMAC);
    }

    ManualClock clock;
    FakeASUSRouter router;
    MemorySignInStore signIns;
    QString phoneMAC;
    std::unique_ptr<NetworkMonitor> monitor;
};

TEST_F(ASUSBlockRecordsTest, ADoubtfulListKeepsTheRecordAndTheRealListDropsIt) {
    // The phone is blocked on the router, and the history holds its record.
    phoneBlockedOnTheRouter();
    NetworkHistory history = loadHistory(homeGatewayMAC);
    history.blocks = QMap<QString, BlockEntry>{{phoneMAC, BlockEntry{std::nullopt, clock.now()}}};
    history.save();
    runTask(monitor->scan());
    ASSERT_TRUE(hasBlockRecord());
    ASSERT_EQ(monitor->blockedMACs(), QSet<QString>{phoneMAC});

    // The router answers the hook without its MAC list: nothing is known about the blocks.
    router.nvram.remove("MULTIFILTER_MAC");
    ASSERT_TRUE(scanPollingTheRouter());
    EXPECT_TRUE(hasBlockRecord());
    EXPECT_TRUE(monitor->blockedMACs().contains(phoneMAC));

    // Someone lifted the block on the router: the record goes with it.
    emptyLists();
    ASSERT_TRUE(scanPollingTheRouter());
    EXPECT_FALSE(hasBlockRecord());
    EXPECT_TRUE(monitor->blockedMACs().isEmpty());
}

// A keyring that answers late, as the real one does: the lookup of the network the scan enters and
// the lookup of the scan's poll wait for the same answer, and the poll must still sign in with the
// whole of it. The router refuses anything else, so a poll left with an emptied sign-in reads
// nothing and stops polling.
TEST_F(ASUSBlockRecordsTest, TheScansPollSignsInWithTheAnswerItSharesWithTheNewNetwork) {
    phoneBlockedOnTheRouter();
    signIns.hung = true;
    QCoro::Task<> scan = monitor->scan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return signIns.waiting() == 1; }, 5000));
    signIns.answer();
    runTask(std::move(scan));

    EXPECT_EQ(signIns.loads.size(), 1);
    EXPECT_EQ(router.requestsTo("/login.cgi").size(), 1);
    EXPECT_EQ(router.issuedTokens().size(), 1) << "the router refused a sign-in";
    EXPECT_EQ(monitor->blockedMACs(), QSet<QString>{phoneMAC});
    const QList<Device>& devices = monitor->devices();
    const auto phone = std::find_if(devices.cbegin(), devices.cend(),
                                    [&](const Device& device) { return device.mac == phoneMAC; });
    ASSERT_NE(phone, devices.cend());
    EXPECT_EQ(phone->routerName, QStringLiteral("Phone"));
    EXPECT_TRUE(scanPollingTheRouter());
}

}  // namespace
}  // namespace velmora::test
