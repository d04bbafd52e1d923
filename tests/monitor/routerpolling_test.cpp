/*
 * Tests how the monitor polls the router during scans, what it does with a reading or a failure,
 * and how saving a sign-in and "Test connection" report their outcome. A scan sweeps the network
 * first and then, if a sign-in exists, polling isn't paused and five minutes have passed since the
 * last attempt, holds one conversation with the scripted router. That router records its calls,
 * which the tests compare with the expected conversation. Pausing outlasts a scan: in these tests
 * a saved sign-in that can be read back ends it.
 */
#include "monitor/routerreading.h"
#include "router/diagnosticpages.h"
#include "support/routermonitortest.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

const QString rejected = QStringLiteral("The router rejected the user name or password.");

// Growth of `toDevices` becomes the download rate and growth of `fromDevices` the upload rate, as
// seen from the devices. The id also serves as the second field, so a link can be told apart by
// one string.
RouterLink link(const QString& id, std::uint64_t toDevices, std::uint64_t fromDevices) {
    return RouterLink{id, id, true, toDevices, fromDevices};
}

RouterSnapshot reading(QList<RouterLink> links, const QDateTime& takenAt) {
    RouterSnapshot snapshot;
    snapshot.links = std::move(links);
    snapshot.takenAt = takenAt;
    return snapshot;
}

// A rate is the counter's growth divided by the gap in seconds, with the gap raised to at least 1
// s. From 10,000 to 13,000 over 2 s is 1500; over 0.5 s, or with the clock set back 5 s, it counts
// as 3000. If either counter fell, both rates are 0, because the growth since the last reading
// can't be known.
TEST(LinkUsages, RatesFromCounterGrowthOverTheGapOfAtLeastOneSecond) {
    const QDateTime t0 = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    const RouterSnapshot first = reading({link("wifi", 10'000, 2'000), link("lan", 500, 500)}, t0);
    struct Case {
        const char* what;
        qint64 gapMs;
        RouterLink next;
        double download, upload;
    } cases[] = {
        {"growth over 2 s", 2000, link("wifi", 13'000, 2'600), 1500, 300},
        {"growth over 0.5 s counts as 1 s", 500, link("wifi", 13'000, 2'600), 3000, 600},
        {"clock set back counts as 1 s", -5000, link("wifi", 13'000, 2'600), 3000, 600},
        {"a counter that fell gives no rates", 2000, link("wifi", 9'000, 2'600), 0, 0},
        {"the other counter fell", 2000, link("wifi", 13'000, 1'000), 0, 0},
        {"a link new since the last reading", 2000, link("wifi6", 13'000, 2'600), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<RouterLinkUsage> usages =
            linkUsages(first, reading({c.next}, t0.addMSecs(c.gapMs)));
        // The first reading also had "lan", but usages follow the newer reading, so a link that
        // has disappeared yields no entry.
        ASSERT_EQ(usages.size(), 1);
        EXPECT_EQ(usages[0].link, c.next);
        EXPECT_DOUBLE_EQ(usages[0].downloadRate, c.download);
        EXPECT_DOUBLE_EQ(usages[0].uploadRate, c.upload);
    }
    // Without an earlier reading there is nothing to compare with: every link is still returned,
    // in order, with zero rates.
    const QList<RouterLinkUsage> firstEver = linkUsages(std::nullopt, first);
    ASSERT_EQ(firstEver.size(), 2);
    EXPECT_EQ(firstEver[1], (RouterLinkUsage{link("lan", 500, 500), 0, 0}));
}

class RouterPollingTest : public RouterMonitorTest {};

// The five minutes run from the last attempt, not the last success. With the failure at 0 s, a
// scan at 299 s leaves the router alone and one at 300 s polls it, so the limit itself counts as
// due.
TEST_F(RouterPollingTest, PollsAtMostEveryFiveMinutesAlsoAfterAFailure) {
    router->snapshotFailures = {RouterError::unreachable(QStringLiteral("Connection refused"))};
    runTask(monitor->scan());
    EXPECT_EQ(router->calls, conversation({QStringLiteral("snapshot")}));
    EXPECT_EQ(monitor->routerStatus(), QStringLiteral("Router: Couldn't reach the router: Connection refused"));
    EXPECT_FALSE(monitor->routerPaused());
    EXPECT_FALSE(monitor->routerSnapshot());
    EXPECT_FALSE(monitor->routerInUse());

    router->calls.clear();
    clock.advance(299s);
    runTask(monitor->scan());
    EXPECT_TRUE(router->calls.isEmpty());

    clock.advance(1s);
    router->reading.takenAt = clock.now().addSecs(-7);
    runTask(monitor->scan());
    EXPECT_EQ(router->calls, conversation({QStringLiteral("snapshot")}));
    EXPECT_EQ(monitor->routerSnapshot(), router->reading);
    // The reading's own time, not when it was applied.
    EXPECT_EQ(monitor->routerLastUpdate(), router->reading.takenAt);
}

// Scans the timer starts five minutes apart read the router every time, whatever the length of
// the sweep before each poll: one a little shorter than the last must not put the poll off.
TEST_F(RouterPollingTest, AFiveMinuteScanIntervalReadsTheRouterAtEveryScan) {
    // The poll follows the sweep, so the gap between two polls is the timer interval plus the
    // difference between their sweeps. Going from a 3500 ms sweep to a 3400 ms one makes it 100 ms
    // shorter than the interval, and that poll must still count as due.
    monitor->setScanInterval(300);
    const std::chrono::milliseconds sweeps[] = {3500ms, 3400ms, 3500ms, 3400ms, 3500ms, 3400ms};
    const std::chrono::milliseconds interval = NetworkMonitor::scanTimerInterval(300);
    // The timer starts once the first scan has ended.
    std::chrono::milliseconds nextTick{0};
    int scans = 0;
    for (const std::chrono::milliseconds sweep : sweeps) {
        SCOPED_TRACE(scans);
        sources->sweepDelay = sweep;
        if (scans == 0)
            monitor->start();
        else
            clock.advance(nextTick - clock.monotonic());
        // The scan is now suspended in its sweep. Advancing by exactly `sweep` lets it go on, and
        // qWaitFor runs the event loop until it has ended.
        ASSERT_TRUE(monitor->isScanning());
        clock.advance(sweep);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->isScanning(); }, 5000));
        // Only the first tick is counted from the end of a scan. Later ones are a fixed interval
        // after the previous tick, however long the sweep took, which is why the loop advances the
        // clock by what is left and not by a full interval.
        nextTick = (scans == 0 ? clock.monotonic() : nextTick) + interval;
        ++scans;
        EXPECT_EQ(router->calls.count(QStringLiteral("snapshot")), scans);
    }
}

// One way for a poll to fail and everything it should leave behind. `answers` false means
// detection finds no router, and an empty `status` means the user is told nothing.
struct PollFailure {
    const char* what;
    bool answers;
    QList<RouterError> signInFailures;
    QList<RouterError> snapshotFailures;
    bool paused;
    QString status;
    QStringList calls;
};

class PollFailureTest : public RouterMonitorTest, public ::testing::WithParamInterface<PollFailure> {};

// The second scan comes when a poll is due again, so the router's silence then can only be due to
// pausing. One assertion covers both kinds of case: calls are empty exactly when `paused` is
// expected.
TEST_P(PollFailureTest, SetsWhatTheFailureCallsFor) {
    const PollFailure& c = GetParam();
    router->answers = c.answers;
    router->signInFailures = c.signInFailures;
    router->snapshotFailures = c.snapshotFailures;
    runTask(monitor->scan());
    EXPECT_EQ(router->calls, c.calls);
    EXPECT_EQ(monitor->routerPaused(), c.paused);
    EXPECT_EQ(monitor->routerStatus(), c.status);
    EXPECT_FALSE(monitor->routerSnapshot());
    EXPECT_FALSE(monitor->routerInUse());
    // Only a status that was set reaches the router log.
    EXPECT_EQ(routerLogText().contains(QStringLiteral("Router: ")), !c.status.isEmpty());

    // Paused polling stays off; otherwise the next poll comes five minutes later.
    router->calls.clear();
    clock.advance(300s);
    runTask(monitor->scan());
    EXPECT_EQ(router->calls.isEmpty(), c.paused);
}

// Polling pauses when trying again can't help: a rejected password or a family that can't be read.
// A router that doesn't answer or has locked sign-in for a while is tried again. Once signIn has
// been called, signOut is expected too, even if the sign-in failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PollFailureTest,
    ::testing::Values(
        PollFailure{"no router answers", false, {}, {}, false, QString(),
                    {QStringLiteral("detect 192.168.1.1")}},
        PollFailure{"wrong password", true, {RouterError::wrongPassword()}, {}, true,
                    QStringLiteral("Router: ") + rejected,
                    {QStringLiteral("detect 192.168.1.1"), QStringLiteral("signIn admin secret"),
                     QStringLiteral("signOut")}},
        PollFailure{"family cannot be read", true, {}, {RouterError::unsupported()}, true, QString(),
                    {QStringLiteral("detect 192.168.1.1"), QStringLiteral("signIn admin secret"),
                     QStringLiteral("snapshot"), QStringLiteral("signOut")}},
        PollFailure{"locked out", true, {RouterError::lockedOut(30)}, {}, false,
                    QStringLiteral("Router: The router has locked sign-in after too many attempts. "
                                   "Try again in 30 seconds."),
                    {QStringLiteral("detect 192.168.1.1"), QStringLiteral("signIn admin secret"),
                     QStringLiteral("signOut")}}),
    [](const ::testing::TestParamInfo<PollFailure>& info) {
        // GoogleTest allows only letters, digits and underscores in parameter names, so the spaces
        // in `what` are replaced. Each `what` must also stay unique within the suite.
        return QString::fromLatin1(info.param.what).replace(u' ', u'_').toStdString();
    });

TEST_F(RouterPollingTest, NoPollWithoutASignInAndNoneDuringTestConnection) {
    signIns.signIns.clear();
    // Without a sign-in not even detection runs. The test never advances the clock, so the poll at
    // the end also shows that this scan did not start the five-minute wait.
    runTask(monitor->scan());
    EXPECT_TRUE(router->calls.isEmpty());

    signIns.signIns.insert(gatewayMAC, RouterSignIn{QStringLiteral("admin"), QStringLiteral("secret")});
    runTask(monitor->refreshRouter());
    // One conversation: the scan that "Test connection" waits for does not poll...
    EXPECT_EQ(router->calls, conversation({QStringLiteral("snapshot")}));
    EXPECT_FALSE(monitor->routerBusy());
    // ...nor count as an attempt, so the next scan polls at once.
    router->calls.clear();
    runTask(monitor->scan());
    EXPECT_EQ(router->calls, conversation({QStringLiteral("snapshot")}));
}

// A record is dropped only on positive evidence: the reading has a blocked list, the device is
// among its clients, and the list doesn't name it. The steps below remove one piece of evidence at
// a time and check memory and the stored history.
TEST_F(RouterPollingTest, AReadingPrunesOnlyTheBlocksOfDevicesItListsAsUnblocked) {
    NetworkMonitor& m = scanned();
    const QString tablet = QStringLiteral("aa:00:00:00:00:%1").arg(30);
    const QString away = QStringLiteral("aa:00:00:00:00:%1").arg(31);
    for (const QString& mac : {phoneMAC, tablet, away}) {
        Device device;
        device.mac = mac;
        runTask(m.blockDevice(device, clock.now().addSecs(3600)));
    }
    ASSERT_EQ(m.history()->blocks->size(), 3);

    // Like many routers, this one lists only the devices attached now: `away` is not among them.
    RouterSnapshot snapshot = router->reading;
    for (const QString& mac : {phoneMAC, tablet}) {
        RouterClient client;
        client.mac = mac;
        snapshot.clients.append(client);
    }
    // No blocked list at all means the router didn't say, which differs from the empty set further
    // down. Nothing is pruned, although two of the devices are attached.
    snapshot.blocked.reset();
    m.applyRouterSnapshot(snapshot);
    EXPECT_EQ(m.blockedMACs(), (QSet<QString>{phoneMAC, tablet, away}));
    EXPECT_EQ(m.history()->blocks->size(), 3);

    // The away device stays shown as blocked while its record stands, so it can be lifted.
    const QString stranger = QStringLiteral("aa:00:00:00:00:%1").arg(99);
    // The phone is attached and not listed as blocked, so its record goes. `stranger` is blocked
    // on the router without a record here: it is shown as blocked, but no record is made up for
    // it.
    snapshot.blocked = QSet<QString>{tablet, stranger};
    m.applyRouterSnapshot(snapshot);
    EXPECT_EQ(m.blockedMACs(), (QSet<QString>{tablet, stranger, away}));
    EXPECT_EQ(m.history()->blocks->keys(), (QStringList{tablet, away}));
    EXPECT_EQ(loadHistory(gatewayMAC).blocks->keys(), (QStringList{tablet, away}));

    // An empty set is a statement that nothing is blocked. It clears the attached tablet, but
    // still says nothing about a device that isn't attached.
    snapshot.blocked = QSet<QString>();
    m.applyRouterSnapshot(snapshot);
    EXPECT_EQ(m.blockedMACs(), QSet<QString>{away});
    EXPECT_EQ(loadHistory(gatewayMAC).blocks->keys(), QStringList{away});

    // Once back and listed as unblocked, the away device's record goes too.
    RouterClient back;
    back.mac = away;
    snapshot.clients.append(back);
    m.applyRouterSnapshot(snapshot);
    EXPECT_TRUE(m.blockedMACs().isEmpty());
    // The map must be present and empty, not absent: the record of blocks is known and holds none.
    ASSERT_TRUE(m.history()->blocks);
    EXPECT_TRUE(m.history()->blocks->isEmpty());
    EXPECT_EQ(loadHistory(gatewayMAC).blocks, (QMap<QString, BlockEntry>()));
}

// A device belongs to the link its router client entry names. No usage comes back for a device
// without such an entry, nor for one whose link, like "guest" here, isn't in the reading.
TEST_F(RouterPollingTest, LinkUsageAndOnlineDevicesPerLink) {
    RouterClient phone;
    phone.mac = phoneMAC;
    phone.ip = phoneIP;
    phone.linkID = QStringLiteral("wifi5");
    router->reading.clients = {phone};
    router->reading.links = {link("wifi5", 100, 100), link("lan", 100, 100)};
    NetworkMonitor& m = scanned();

    const Device shownPhone = m.history()->devices.value(phoneMAC);
    ASSERT_EQ(shownPhone.routerLink, QStringLiteral("wifi5"));
    ASSERT_TRUE(m.linkUsage(shownPhone));
    EXPECT_EQ(m.linkUsage(shownPhone)->id(), QStringLiteral("wifi5"));
    EXPECT_FALSE(m.linkUsage(m.history()->devices.value(thisMAC)));
    Device elsewhere = shownPhone;
    elsewhere.routerLink = QStringLiteral("guest");
    EXPECT_FALSE(m.linkUsage(elsewhere));

    EXPECT_EQ(m.onlineDeviceCount(QStringLiteral("wifi5")), 1);
    EXPECT_EQ(m.onlineDeviceCount(QStringLiteral("lan")), 0);
}

TEST_F(RouterPollingTest, SaveReportsEachOutcome) {
    // No scan has run yet, so there is neither a network nor a gateway MAC to store a sign-in
    // under; both actions must say so instead of failing silently.
    runTask(monitor->refreshRouter());
    EXPECT_EQ(monitor->routerStatus(), QStringLiteral("Not connected to a network."));
    runTask(monitor->saveRouterSignIn(QStringLiteral("admin"), QStringLiteral("pw")));
    EXPECT_EQ(monitor->routerStatus(),
              QStringLiteral("Velmora hasn't identified this network's router yet. Press the "
                             "refresh button, then try again."));

    // The scan is made to fail on the password so that polling starts out paused. Each save below
    // then shows whether its outcome ends the pause: only the last one, stored and read back,
    // does.
    router->signInFailures = {RouterError::wrongPassword()};
    NetworkMonitor& m = scanned();
    ASSERT_TRUE(m.routerPaused());

    signIns.storeStatus = keyringStatus::locked;
    EXPECT_EQ(runTask(m.saveRouterSignIn(QStringLiteral("admin"), QStringLiteral("new"))), std::nullopt);
    EXPECT_EQ(m.routerStatus(), QStringLiteral("Couldn't save to the keyring: The keyring is locked (-25308)."));
    EXPECT_TRUE(m.routerPaused());

    signIns.storeStatus = keyringStatus::success;
    // Storing succeeds but reading back fails. The save returns no sign-in, since one the app
    // can't read would be of no use to later conversations.
    signIns.readable = false;
    EXPECT_EQ(runTask(m.saveRouterSignIn(QStringLiteral("admin"), QStringLiteral("new"))), std::nullopt);
    EXPECT_EQ(m.routerStatus(),
              QStringLiteral("Saved, but the keyring won't let the app read it back. Open your keyring "
                             "manager, delete the \"Corvane.router\" entries, and try again."));
    EXPECT_TRUE(m.routerPaused());

    signIns.readable = true;
    // An empty user name and password mean removal. Polling stays paused, as there is nothing to
    // sign in with.
    EXPECT_EQ(runTask(m.saveRouterSignIn(QString(), QString())), std::nullopt);
    EXPECT_EQ(m.routerStatus(), QStringLiteral("Router sign-in removed."));
    EXPECT_TRUE(signIns.signIns.isEmpty());
    EXPECT_TRUE(m.routerPaused());

    EXPECT_EQ(runTask(m.saveRouterSignIn(QStringLiteral("admin"), QStringLiteral("new"))),
              (RouterSignIn{QStringLiteral("admin"), QStringLiteral("new")}));
    EXPECT_EQ(m.routerStatus(), QStringLiteral("Saved to keyring."));
    EXPECT_FALSE(m.routerPaused());
    EXPECT_EQ(signIns.signIns.value(gatewayMAC), (RouterSignIn{QStringLiteral("admin"), QStringLiteral("new")}));
}

TEST_F(RouterPollingTest, TestConnectionShowsEachStepAndScansOnlyAfterAReading) {
    NetworkMonitor& m = scanned();
    QStringList statuses;
    // Collects the status at every change, so the steps in between are checked too and not just
    // the final text.
    QObject::connect(&m, &NetworkMonitor::routerStatusChanged,
                     [&] { statuses.append(m.routerStatus()); });
    // The baseline for counting sweeps: the successful test adds one, and every failure after it
    // must leave the count at `sweeps` + 1.
    const int sweeps = sources->sweeps;

    router->reading.clients = {RouterClient{phoneMAC, phoneIP, {}, QStringLiteral("lan"), {}, {}}};
    router->reading.links = {link("lan", 1, 1)};
    runTask(m.refreshRouter());
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Detecting router at 192.168.1.1…"),
                                     QStringLiteral("Signing in to Scripted router…"),
                                     QStringLiteral("Connected to Scripted router: 1 devices, 1 "
                                                    "active Wi-Fi networks/ports.")}));
    EXPECT_EQ(sources->sweeps, sweeps + 1);
    EXPECT_EQ(m.routerSnapshot(), router->reading);

    // Signed in but not readable: the pages are saved instead, nothing applied, no scan.
    statuses.clear();
    router->calls.clear();
    router->snapshotFailures = {RouterError::unsupported()};
    runTask(m.refreshRouter());
    // The first two entries, detecting and signing in, are the same as before and are skipped.
    EXPECT_EQ(statuses.mid(2), (QStringList{QStringLiteral("Signed in. Reading status pages…"),
                                            QStringLiteral("Connected to Scripted router. Device "
                                                           "names and traffic aren't mapped for "
                                                           "this model yet; saved 3 status pages "
                                                           "so they can be.")}));
    EXPECT_EQ(router->calls, conversation({QStringLiteral("snapshot"), QStringLiteral("pages")}));
    EXPECT_EQ(sources->sweeps, sweeps + 1);
    // The same failure during a poll does pause polling; here the user asked for the connection,
    // and saving the pages is its result.
    EXPECT_FALSE(m.routerPaused());

    struct Case {
        const char* what;
        QList<RouterError> signInFailures;
        bool answers;
        QString status;
        bool paused;
    } cases[] = {
        {"no router", {}, false, QStringLiteral("This router model isn't supported yet."), false},
        {"sign-in unsupported", {RouterError::unsupported()}, true,
         QStringLiteral("This router model isn't supported yet."), false},
        {"wrong password", {RouterError::wrongPassword(QStringLiteral("Bad login"))}, true,
         QStringLiteral("The router said: Bad login"), true},
    };
    // Both settings are assigned for every case, so none inherits the router's behaviour from the
    // one before. The routerBusy and routerInUse checks show that each early exit gives the router
    // back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        router->answers = c.answers;
        router->signInFailures = c.signInFailures;
        runTask(m.refreshRouter());
        EXPECT_EQ(m.routerStatus(), c.status);
        EXPECT_EQ(m.routerPaused(), c.paused);
        EXPECT_FALSE(m.routerBusy());
        EXPECT_FALSE(m.routerInUse());
        EXPECT_EQ(sources->sweeps, sweeps + 1);
    }

    signIns.signIns.clear();
    runTask(m.refreshRouter());
    EXPECT_EQ(m.routerStatus(), QStringLiteral("No saved sign-in could be read for this router. "
                                               "Press Save first and check the message."));
}

// A router of no known family tells the user to press "Test connection" to save its pages:
// there they are saved, and nowhere else.
TEST_F(RouterPollingTest, TestConnectionSavesTheStartPageOfARouterNoFamilyMatches) {
    NetworkMonitor& m = scanned();
    const QString startPage = jsonText("<html><title>Gateway 7</title></html>\nlighttpd");
    // Detection reaches a router but no family claims it, so there is no driver to read pages
    // with. The start page already fetched is all that can be saved, hence "saved 1".
    router->unknownStartPage = startPage;
    runTask(m.refreshRouter());
    EXPECT_EQ(m.routerStatus(),
              QStringLiteral("Connected to Unknown router router. Device names and "
                             "traffic aren't mapped for this model yet; saved 1 "
                             "status pages so they can be."));
    // The folder must hold this one file and nothing else, and its content must match the page
    // unchanged, including the line after the closing tag.
    EXPECT_EQ(QDir(diagnosticsFolderPath()).entryList(QDir::Files), QStringList{"home.html"});
    QFile page(QDir(diagnosticsFolderPath()).filePath(QStringLiteral("home.html")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(page.readAll()), startPage);
    EXPECT_FALSE(m.routerPaused());
    EXPECT_FALSE(m.routerBusy());
    EXPECT_FALSE(m.routerInUse());

    // A block still gets the sentence that sends the user to "Test connection".
    Device phone;
    phone.mac = phoneMAC;
    runTask(m.blockDevice(phone, std::nullopt));
    EXPECT_EQ(m.blockError(), QStringLiteral("This router model isn't supported yet. Press Test "
                                             "connection in the app to save its pages so support "
                                             "can be added."));
}

}  // namespace
}  // namespace velmora::test
