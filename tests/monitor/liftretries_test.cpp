// The lift of an ended block that fails, or that the router takes without a list to confirm it,
// is tried again later and later, against the family's fake router on 127.0.0.1 with the clock in
// the test's hand: each try signs in, and a router must not be signed in to every 30 s for good.
#include "support/fakefritzboxrouter.h"
#include "support/fakenetgearrouter.h"
#include "support/fakexiaomirouter.h"
#include "support/routermonitortest.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

HttpResponse errorPage() {
    return HttpResponse::text("<html><body><h1>500 Internal Server Error</h1></body></html>", 500);
}

// One family's router with the phone attached and blocked.
struct RetriedRouter {
    QList<const FakeHttpServer*> servers;
    RouterSignIn signIn;
    std::function<qsizetype()> signIns;
    std::function<qsizetype()> unblocksSent;
    // From now on every read of the blocked list is answered with an error page, or no longer.
    std::function<void(bool)> listFails;
    std::function<bool()> blocksPhone;
};

class LiftRetriesTest : public TempHomeTest {
protected:
    void TearDown() override {
        monitor.reset();
        TempHomeTest::TearDown();
    }

    // A monitor on the home network whose history holds the phone's block, ending 10 s from now,
    // after its first scan.
    NetworkMonitor& monitorOf(const RetriedRouter& router) {
        NetworkHistory history = loadHistory(homeGatewayMAC);
        history.blocks = QMap<QString, BlockEntry>{
            {phoneMAC, BlockEntry{clock.now().addSecs(10), clock.now().addSecs(-3600)}}};
        history.save();
        monitor = std::make_unique<NetworkMonitor>(loopbackHomeServices(
            clock, router.servers, signIns, router.signIn, ARPEntry{phoneIP, phoneMAC, true}));
        runTask(monitor->scan());
        return *monitor;
    }

    bool hasRecord() const {
        return monitor->history()->blocks && monitor->history()->blocks->contains(phoneMAC);
    }

    // The block timer's passes for `length` from now, one every 30 s; the sign-ins they made.
    qsizetype passesFor(std::chrono::seconds length, const RetriedRouter& router) {
        const qsizetype before = router.signIns();
        for (std::chrono::seconds passed{0}; passed <= length; passed += 30s) {
            runTask(monitor->expireBlocks());
            clock.advance(30s);
        }
        return router.signIns() - before;
    }

    RetriedRouter netgear() {
        netgearRouter = std::make_unique<FakeNetgearRouter>(jsonText("admin"), password);
        netgearRouter->devices = {{upperMAC, phoneIP, jsonText("phone"), jsonText("5GHz")}};
        netgearRouter->blockingEnabled = true;
        netgearRouter->blocked = {upperMAC};
        FakeNetgearRouter& r = *netgearRouter;
        return {r.servers(),
                {jsonText("admin"), password},
                [&r] { return r.calls.count("5000 SOAPLogin"); },
                [&r] { return r.calls.count("5000 SetBlockDeviceByMAC"); },
                [&r](bool fails) {
                    r.port5000.replyAfterHandling(
                        [](const HttpRequest& q) {
                            return q.header("soapaction").endsWith("#GetAttachDevice2");
                        },
                        errorPage(), fails ? 1000 : 0);
                },
                [&r, this] { return r.blocked.contains(upperMAC); }};
    }

    RetriedRouter xiaomi() {
        xiaomiRouter = std::make_unique<FakeXiaomiRouter>(FakeHttpServer::Scheme::http, clock);
        xiaomiRouter->devices = {FakeXiaomiRouter::deviceEntry(upperMAC, phoneIP, jsonText("phone"),
                                                               "1", true, false)};
        FakeXiaomiRouter& r = *xiaomiRouter;
        return {{&r},
                {r.user, r.password},
                [&r] { return r.requestsTo("/cgi-bin/luci/api/xqsystem/login").size(); },
                [&r] {
                    const QList<HttpRequest>& requests = r.requests();
                    return std::count_if(requests.cbegin(), requests.cend(),
                                         [](const HttpRequest& q) {
                                             return q.path.endsWith("/set_mac_filter");
                                         });
                },
                [&r](bool fails) {
                    r.replyAfterHandling(
                        [](const HttpRequest& q) { return q.path.endsWith("/misystem/devicelist"); },
                        errorPage(), fails ? 1000 : 0);
                },
                [&r] { return r.devices.first()["authority"].toObject()["wan"].toInt() == 0; }};
    }

    const QString phoneMAC = jsonText("aa:00:00:00:00:20");
    const QString upperMAC = phoneMAC.toUpper();
    const QString phoneIP = jsonText("192.168.1.20");
    const QString password = jsonText("pa$$word");
    ManualClock clock;
    MemorySignInStore signIns;
    std::unique_ptr<FakeNetgearRouter> netgearRouter;
    std::unique_ptr<FakeXiaomiRouter> xiaomiRouter;
    std::unique_ptr<NetworkMonitor> monitor;
};

// The router lifts the block at the first try but its list answers 500: the unblock is not sent
// again, the device is no longer shown as blocked, and the list is read after 30 s, 1 min, 2 min,
// ... up to 30 min; once it can be read the record goes.
TEST_F(LiftRetriesTest, AnUnblockTakenButNotConfirmedIsOnlyReadAgainLaterAndLater) {
    const std::function<RetriedRouter()> families[] = {[this] { return netgear(); },
                                                       [this] { return xiaomi(); }};
    for (const auto& family : families) {
        const RetriedRouter router = family();
        SCOPED_TRACE(router.servers.first()->baseUrl().toString().toStdString());
        NetworkMonitor& m = monitorOf(router);
        ASSERT_TRUE(m.blockedMACs().contains(phoneMAC));
        router.listFails(true);
        clock.advance(10s);

        // Tries at 0, 30, 90, 210, 450, 930 and 1890 s; the next is due at 3690 s.
        EXPECT_EQ(passesFor(3600s, router), 7);
        EXPECT_EQ(router.unblocksSent(), 1);
        EXPECT_FALSE(router.blocksPhone());
        EXPECT_FALSE(m.blockedMACs().contains(phoneMAC));
        EXPECT_TRUE(hasRecord());
        EXPECT_TRUE(m.expiryError(phoneMAC));

        // The list can be read again: the next try, 30 min after the last, confirms the lift.
        router.listFails(false);
        EXPECT_EQ(passesFor(30s, router), 0);
        EXPECT_EQ(passesFor(30s, router), 1);
        EXPECT_FALSE(hasRecord());
        EXPECT_FALSE(m.expiryError(phoneMAC));
        EXPECT_EQ(m.blockError(), std::nullopt);
        EXPECT_EQ(router.unblocksSent(), 1);
        monitor.reset();
        QFile::remove(historyFileURL(homeGatewayMAC));
    }
}

// A record that cannot be lifted at all (a FRITZ!Box block with no address, of a device the box
// shows no address for): tried again later and later; a reading that lists the device, back with
// an address, ends the wait, and the next pass lifts it.
TEST_F(LiftRetriesTest, ARecordThatCannotBeLiftedIsTriedLaterAndLaterUntilAReadingSettlesIt) {
    FakeFritzBoxRouter box{jsonText("fritz1234"), password};
    box.hosts = {{upperMAC, phoneIP, jsonText("phone"), jsonText("802.11"), false}};
    box.disallowed = {phoneIP};
    const RetriedRouter router{box.servers(),
                               {jsonText("fritz1234"), password},
                               [&box] { return box.actions.count("GetHostNumberOfEntries"); },
                               [&box] { return box.actions.count("DisallowWANAccessByIP"); },
                               {},
                               [&box, this] { return box.disallowed.contains(phoneIP); }};
    NetworkMonitor& m = monitorOf(router);
    clock.advance(10s);

    EXPECT_EQ(passesFor(3600s, router), 7);
    EXPECT_EQ(router.unblocksSent(), 0);
    EXPECT_TRUE(hasRecord());
    EXPECT_TRUE(m.expiryError(phoneMAC));

    // Back with its address before the next try is due (at 3690 s): the scan's reading lists it
    // blocked, and the scan's own pass lifts it.
    box.hosts[0].active = true;
    runTask(m.scan());
    EXPECT_FALSE(router.blocksPhone());
    EXPECT_EQ(router.unblocksSent(), 1);
    EXPECT_FALSE(hasRecord());
    EXPECT_FALSE(m.expiryError(phoneMAC));
}

}  // namespace
}  // namespace velmora::test
