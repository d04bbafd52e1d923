/*
 * Runs the ZTE driver over real loopback HTTP against a fake gateway, first on its own and then
 * inside a NetworkMonitor that has to find the gateway by detection. The first test carries one
 * session from sign-in to sign-out and then searches the log for secrets. The monitor tests build
 * on that fixture and add faked scan results and a stored sign-in, and they check the monitor's
 * record of a block against the rules the gateway holds. Time comes from a manual clock, so
 * retries and expiries happen when a test advances it.
 */
#include "monitor/networkmonitor.h"
#include "router/drivers/ztetest.h"
#include "router/routerdetection.h"
#include "support/fakemonitorservices.h"
#include "support/loopbackrouterdetector.h"
#include "support/scriptedrouter.h"

#include <QTest>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The text is aa:00:00:00:00:20, lower case with colons. That is the form in which the driver
// reports MACs, so it can be compared directly and used as a key.
const QString phoneMAC = QStringLiteral("aa:00:00:00:00:%1").arg(20);

TEST_F(ZTEGatewayTest, DetectedGatewayIsReadBlockedAndUnblockedInOneConversation) {
    const RouterDetection detection = runTask(
        detectRouter(QStringLiteral("127.0.0.1"), routerHTTPFactory({&gateway.server()}), clock));
    ASSERT_EQ(detection.family, RouterFamily::zte);
    // This pointer is borrowed: the driver belongs to detection, which has to stay in scope for
    // the rest of the test.
    auto* zte = dynamic_cast<ZTERouter*>(detection.driver.get());
    ASSERT_NE(zte, nullptr);
    EXPECT_FALSE(zte->http().secure());
    EXPECT_EQ(zte->brand(), "ZTE");

    runTask(zte->signIn(gateway.user, gateway.password));
    const RouterSnapshot before = runTask(zte->snapshot());
    runTask(zte->block(phoneMAC, QStringLiteral("phone")));
    const QSet<QString> blocked = runTask(zte->blockedMACs());
    runTask(zte->unblock(phoneMAC));
    const QSet<QString> after = runTask(zte->blockedMACs());
    runTask(zte->signOut());

    EXPECT_EQ(before.blocked, QSet<QString>{});
    EXPECT_EQ(before.clients.first().mac, phoneMAC);
    EXPECT_EQ(blocked, QSet<QString>{phoneMAC});
    EXPECT_EQ(after, QSet<QString>{});
    // Checked on the gateway's side too, since an empty blockedMACs() alone would not show that
    // the rule was deleted.
    EXPECT_TRUE(gateway.rules.isEmpty());
    // One sign-in and one sign-out show that the snapshot, the changes and the reads between them
    // shared a single session.
    EXPECT_EQ(gateway.signIns(), 1);
    EXPECT_EQ(gateway.signOuts(), 1);
    const QString log = routerLogText();
    // This proves that the log was written, so the searches for secrets below do not pass on an
    // empty text.
    EXPECT_TRUE(log.contains(QStringLiteral("detected ZTE router at http://127.0.0.1")));
    EXPECT_FALSE(log.contains(gateway.password));
    for (const QString& token : gateway.issuedTokens())
        EXPECT_FALSE(log.contains(token)) << token.toStdString();
}

// A monitor on a loopback network whose gateway is the fake, found by real detection.
class ZTEMonitorTest : public ZTEGatewayTest {
protected:
    void SetUp() override {
        ZTEGatewayTest::SetUp();
        const QString gatewayMAC = QStringLiteral("00:11:22:00:00:01");
        signIns.signIns.insert(gatewayMAC, RouterSignIn{gateway.user, gateway.password});
        auto scan = std::make_unique<FakeScanSources>(clock);
        scan->network = LocalNetwork{QStringLiteral("lo"),
                                     QStringLiteral("127.0.0.10"),
                                     QStringLiteral("255.255.255.0"),
                                     QStringLiteral("127.0.0.1"),
                                     std::nullopt,
                                     QStringLiteral("00:11:22:00:00:10")};
        scan->findings.arpRows = {{QStringLiteral("127.0.0.1"), gatewayMAC, true},
                                  {QStringLiteral("127.0.0.20"), phoneMAC, true}};
        auto detector = std::make_unique<LoopbackRouterDetector>(
            QList<const FakeHttpServer*>{&gateway.server()}, clock);
        monitor = std::make_unique<NetworkMonitor>(
            fakeMonitorServices(clock, std::move(scan), std::move(detector), signIns));
    }

    void TearDown() override {
        // The monitor goes before the base class checks the gateway's protocol errors, and before
        // the clock, gateway and store that its services were built with.
        monitor.reset();
        ZTEGatewayTest::TearDown();
    }

    MemorySignInStore signIns;
    // Declared after signIns, so that it is also destroyed first if TearDown() never resets it.
    std::unique_ptr<NetworkMonitor> monitor;
};

TEST_F(ZTEMonitorTest, ABlockWhoseSessionEndsBeforeItsPostIsRetriedOnceAndRecorded) {
    runTask(monitor->scan());
    ASSERT_TRUE(monitor->history());
    ASSERT_TRUE(monitor->history()->devices.contains(phoneMAC));
    EXPECT_EQ(gateway.signIns(), 1);
    EXPECT_EQ(gateway.signOuts(), 1);
    const Device phone = monitor->history()->devices.value(phoneMAC);
    // Probe, start page, login entry, login token, login; token page, settings (two), rules
    // (two), token page: the twelfth request is the rule's post.
    gateway.endSessionBeforeRequest(12);

    QCoro::Task<> block = monitor->blockDevice(phone, std::nullopt);
    // The task has to be asleep on the manual clock before the clock moves. The event loop runs
    // until then, for at most 30 s of real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() > 0; }, 30000));
    // Only the first post has gone out; the retry waits behind the sleep that the advance below
    // ends.
    EXPECT_EQ(gateway.changePosts().size(), 1);
    clock.advance(2s);
    runTask(std::move(block));

    EXPECT_EQ(monitor->blockError(), std::nullopt);
    // Two posts but one rule: the post sent in the ended session added nothing, so the retry made
    // no duplicate.
    EXPECT_EQ(gateway.changePosts().size(), 2);
    ASSERT_EQ(gateway.rules.size(), 1);
    EXPECT_EQ(gateway.rules.first().src, phoneMAC);
    // One sign-in for the scan, one for the block and one for its retry.
    EXPECT_EQ(gateway.signIns(), 3);
    EXPECT_EQ(monitor->blockedMACs(), QSet<QString>{phoneMAC});
    ASSERT_TRUE(monitor->history()->blocks);
    EXPECT_TRUE(monitor->history()->blocks->contains(phoneMAC));
    EXPECT_EQ(routerLogText().count(QStringLiteral("signing in again and retrying")), 1);
}

// A rule feed that is not the feed tells nothing about the rules: a timed block keeps its record
// through polls and stays on the router until the feed can be read to lift it.
TEST_F(ZTEMonitorTest, ARuleFeedThatIsNotTheFeedKeepsATimedBlockAndItsRule) {
    // Well-formed XML that carries an error instead of rules, so the reply cannot be turned down
    // merely for being HTML.
    const QString refusal = QStringLiteral(
        "<ajax_response_xml_root><IF_ERRORSTR>%1</IF_ERRORSTR><IF_ERRORPARAM>SUCC"
        "</IF_ERRORPARAM></ajax_response_xml_root>").arg(QStringLiteral("ParameterError"));
    const struct {
        const char* what;
        HttpResponse reply;
    } cases[] = {
        {"HTTP error page",
         HttpResponse::text(QStringLiteral("<html><body><h1>%1</h1></body></html>").arg(500).toUtf8(),
                            500)},
        {"refusal", HttpResponse::xml(refusal.toUtf8())},
    };
    runTask(monitor->scan());
    const Device phone = monitor->history()->devices.value(phoneMAC);
    // An unrelated rule that has to outlive both cases. It is why the counts below are 2 while the
    // phone is blocked and 1 afterwards.
    gateway.addRule(QStringLiteral("Kid tablet"), QStringLiteral("Route"),
                    QStringLiteral("aa:00:00:00:00:%1").arg(40));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gateway.ruleFeedReply.reset();
        const QDateTime until = clock.now().addSecs(900);
        runTask(monitor->blockDevice(phone, until));
        ASSERT_EQ(monitor->blockedUntil(phoneMAC), until);
        // Swapped in only after the block is recorded, because placing a block reads the rules as
        // well.
        gateway.ruleFeedReply = c.reply;

        // A poll, and an expiry pass once the block is due.
        const int signIns = gateway.signIns();
        // One second past the 900 s block, so the scan finds it due.
        clock.advance(901s);
        runTask(monitor->scan());
        EXPECT_EQ(gateway.signIns(), signIns + 2);

        EXPECT_EQ(monitor->blockedUntil(phoneMAC), until);
        EXPECT_TRUE(monitor->blockedMACs().contains(phoneMAC));
        EXPECT_EQ(monitor->blockError(),
                  QStringLiteral("Couldn't read the router's MAC filter rules."));
        // Neither the phone's rule nor the unrelated one was touched while the feed was
        // unreadable.
        EXPECT_EQ(gateway.rules.size(), 2);
        EXPECT_TRUE(gateway.macFilterEnabled);

        // Once the feed reads again, the next pass, 30 s after the failed one, lifts the block.
        gateway.ruleFeedReply.reset();
        clock.advance(30s);
        runTask(monitor->expireBlocks());
        EXPECT_EQ(monitor->blockError(), std::nullopt);
        EXPECT_EQ(monitor->blockedUntil(phoneMAC), std::nullopt);
        EXPECT_FALSE(monitor->history()->blocks->contains(phoneMAC));
        EXPECT_EQ(gateway.rules.size(), 1);
    }
}

}  // namespace
}  // namespace velmora::test
