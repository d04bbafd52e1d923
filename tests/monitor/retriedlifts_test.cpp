// A lift's retry belongs to the block record it retries, and backs off whatever the readings say,
// against a scripted router whose list shows only the devices attached, on a clock in the test's
// hand.
#include "support/routermonitortest.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class RetriedLiftsTest : public RouterMonitorTest {
protected:
    // The phone is attached or away: the router's list and readings show it, or say nothing of
    // it.
    void phoneAttached(bool attached) {
        router->attached = attached ? QSet<QString>{phoneMAC} : QSet<QString>();
        router->reading.clients.clear();
        if (attached) {
            RouterClient phone;
            phone.mac = phoneMAC;
            phone.ip = phoneIP;
            phone.linkID = jsonText("LAN");
            router->reading.clients.append(phone);
        }
    }

    // A scan whose poll reads the router as it stands now.
    void scanNow() {
        router->reading.takenAt = clock.now();
        router->reading.blocked = router->blocked & router->attached.value_or(router->blocked);
        runTask(monitor->scan());
    }

    bool recorded() const {
        const std::optional<QMap<QString, BlockEntry>> blocks = loadHistory(gatewayMAC).blocks;
        return blocks && blocks->contains(phoneMAC);
    }

    qsizetype calls(const QString& call) const { return router->calls.count(call); }

    qsizetype signIns() const {
        return std::count_if(router->calls.cbegin(), router->calls.cend(),
                             [](const QString& call) { return call.startsWith(u"signIn "); });
    }

    const QString unblockCall = QStringLiteral("unblock ") + phoneMAC;
};

// The router takes the lift at the block's end but its list cannot be read, so the lift waits to
// be confirmed. The user blocks the phone again: the router makes it and the answer is lost. The
// phone leaves. Its new block is shown while it stands, and at its end the unblock is sent: the
// earlier lift's retry ended with the earlier record.
TEST_F(RetriedLiftsTest, ARetryEndsWithItsRecordAndANewBlockIsLiftedForReal) {
    phoneAttached(true);
    NetworkMonitor& m = scanned();
    runTask(m.blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(600)));
    ASSERT_TRUE(router->blocked.contains(phoneMAC));

    clock.advance(601s);
    router->readBackFailures = {RouterError::unexpected(jsonText("Busy."))};
    runTask(m.expireBlocks());
    ASSERT_EQ(calls(unblockCall), 1);
    ASSERT_FALSE(router->blocked.contains(phoneMAC));
    ASSERT_TRUE(recorded());

    router->failuresAfterChange = {RouterError::unreachable(jsonText("Connection reset."))};
    runTask(m.blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(900)));
    ASSERT_TRUE(router->blocked.contains(phoneMAC));
    ASSERT_TRUE(recorded());
    EXPECT_TRUE(m.blockedMACs().contains(phoneMAC));

    phoneAttached(false);
    clock.advance(300s);
    scanNow();
    EXPECT_TRUE(m.blockedMACs().contains(phoneMAC));
    EXPECT_TRUE(recorded());

    clock.advance(601s);
    scanNow();
    EXPECT_EQ(calls(unblockCall), 2);
    EXPECT_FALSE(router->blocked.contains(phoneMAC));
    EXPECT_FALSE(recorded());
    EXPECT_FALSE(m.blockedMACs().contains(phoneMAC));
}

// The router refuses every lift while the phone stays attached and listed, the block timer ticks
// every 30 s and a scan reads the router every 300 s: the tries go on doubling their waits (30 s,
// 1 min, ... up to 30 min), readings or not.
TEST_F(RetriedLiftsTest, ARefusedLiftBacksOffWhileTheDeviceIsListed) {
    phoneAttached(true);
    NetworkMonitor& m = scanned();
    runTask(m.blockDevice(deviceWithMAC(phoneMAC), clock.now().addSecs(10)));
    ASSERT_TRUE(router->blocked.contains(phoneMAC));
    clock.advance(10s);
    router->changeFailures.fill(RouterError::unexpected(jsonText("Busy.")), 100);

    const qsizetype signInsBefore = signIns();
    const qsizetype readingsBefore = calls(QStringLiteral("snapshot"));
    for (std::chrono::seconds passed{0}; passed < 65min; passed += 30s) {
        if (passed % 300s == 0s)
            scanNow();
        else
            runTask(m.expireBlocks());
        clock.advance(30s);
    }
    // Tries at 0, 30, 90, 210, 450, 930, 1890 and 3690 s.
    EXPECT_EQ(calls(unblockCall), 8);
    // Those and the 12 readings, from 300 s on.
    EXPECT_EQ(calls(QStringLiteral("snapshot")) - readingsBefore, 12);
    EXPECT_EQ(signIns() - signInsBefore, 8 + 12);
    EXPECT_TRUE(recorded());
    EXPECT_TRUE(router->blocked.contains(phoneMAC));
    EXPECT_TRUE(m.expiryError(phoneMAC));
}

}  // namespace
}  // namespace velmora::test
