/*
 * Exercises the functions that turn one scan's findings into a network's stored device history.
 * The tests pick the present devices from neighbour rows, name the network, merge the findings
 * into the history, and then choose and apply name lookups. Most of them fill a Merge, call run()
 * and read the record back by MAC. Merging changes both the history and the set of present
 * devices, so tests check either one and may run again on the result. Times are offsets from one
 * fixed moment, which lets the limits be tested to the second.
 */
#include "monitor/devicemerge.h"

#include "support/homenetwork.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The merge takes its time as an input, so a fixed UTC moment makes the exact comparisons below
// independent of the clock and the local time zone.
const QDateTime t0(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
using test::homeNetwork;
const QString& thisMAC = test::homeThisMAC;
const QString& gatewayMac = test::homeGatewayMAC;

// Builds a record with a single ten-minute session that ends at lastSeen, or is still open when
// online is true. Tests that need a certain gap since the last session get it by choosing
// lastSeen, because the session end and lastSeen are the same moment.
Device storedDevice(const QString& mac, const QString& ip, QDateTime lastSeen, bool online = false) {
    Device device;
    device.mac = mac;
    device.ip = ip;
    device.firstSeen = lastSeen.addDays(-10);
    device.lastSeen = lastSeen;
    device.sessions.append(ConnectionSession{lastSeen.addSecs(-600),
                                             online ? std::nullopt : std::optional(lastSeen)});
    return device;
}

// One merge over a history, with the inputs a test sets.
struct Merge {
    NetworkHistory history{QStringLiteral("net"), std::nullopt, {}, std::nullopt};
    PresentDevices present;
    // Empty means there is no router reading. The merge gets a pointer to this optional, so a test
    // can fill it at any point before run().
    std::optional<RouterSnapshot> snapshot;
    QHash<QString, BonjourInfo> bonjour;
    VendorTable vendors;
    // The three null pointers are filled in by run(), so the inputs can't go to mergeFindings
    // before that. The 60 is the scan interval in seconds, which the session gap depends on.
    MergeInputs inputs{homeNetwork(), gatewayMac, t0, nullptr, nullptr, nullptr, 60,
                       ThisComputer{QStringLiteral("Studio"), QStringLiteral("ThinkPad X1")}};

    // Takes the addresses of the members on each call, so they point into this very object
    // wherever it lives, including inside a Rotation. It can be called repeatedly: history and
    // present carry over from one run to the next, as they would between scans.
    void run() {
        inputs.routerSnapshot = &snapshot;
        inputs.bonjour = &bonjour;
        inputs.vendors = &vendors;
        mergeFindings(history, present, inputs);
    }
    // The MAC must be in the history, because the iterator is dereferenced without a check. Tests
    // that expect a record to be gone ask contains() instead. The result refers into the history
    // and is not a copy.
    const Device& device(const QString& mac) const { return *history.devices.constFind(mac); }
};

// Leaves the host name and usage unset, so a test can see what a reading without them does to
// stored values.
RouterClient client(const QString& mac, std::optional<QString> ip) {
    RouterClient c;
    c.mac = mac;
    c.ip = std::move(ip);
    c.linkID = QStringLiteral("wifi-5");
    return c;
}

// A row counts when its address lies in the subnet and it is either fresh or among the addresses
// that answered. This computer is added from the network description, whatever the rows say.
TEST(PresentDevices, TakesFreshOrAnsweringRowsOfTheSubnetAndThisComputer) {
    const QList<ARPEntry> rows{
        {QStringLiteral("192.168.1.20"), QStringLiteral("aa:00:00:00:00:20"), true},   // fresh
        {QStringLiteral("192.168.1.21"), QStringLiteral("aa:00:00:00:00:21"), false},  // stale, silent
        {QStringLiteral("192.168.1.22"), QStringLiteral("aa:00:00:00:00:22"), false},  // stale, answered
        {QStringLiteral("10.0.0.5"), QStringLiteral("aa:00:00:00:00:23"), true},       // other subnet
        {QStringLiteral("192.168.1.30"), QStringLiteral("aa:00:00:00:00:20"), true},   // moved
        {QStringLiteral("192.168.1.99"), thisMAC, true},                              // own MAC
    };
    const PresentDevices present =
        presentDevices(homeNetwork(), rows, {QStringLiteral("192.168.1.22"), QStringLiteral("10.0.0.5")});
    const PresentDevices expected{{QStringLiteral("aa:00:00:00:00:20"), QStringLiteral("192.168.1.30")},
                                  {QStringLiteral("aa:00:00:00:00:22"), QStringLiteral("192.168.1.22")},
                                  {thisMAC, QStringLiteral("192.168.1.10")}};
    EXPECT_EQ(present, expected);
}

TEST(PresentDevices, SubnetTestFailsOnUnparsableParts) {
    LocalNetwork network = homeNetwork();
    EXPECT_TRUE(isInSubnet(u"192.168.1.254", network));
    EXPECT_FALSE(isInSubnet(u"192.168.2.1", network));
    EXPECT_FALSE(isInSubnet(u"", network));
    // The address tested next passed with the valid mask, so the failure comes from the mask
    // alone. Text that can't be parsed means "not in the subnet", not an error.
    network.netmask = QStringLiteral("mask");
    EXPECT_FALSE(isInSubnet(u"192.168.1.254", network));
}

TEST(NetworkIdentity, PrefersGatewayMACThenGatewayThenSubnet) {
    LocalNetwork network = homeNetwork();
    // Two rows claim the gateway's address. The first is taken although it is stale and the second
    // is fresh, so order decides here, not freshness.
    const QList<ARPEntry> rows{{QStringLiteral("192.168.1.1"), gatewayMac, false},
                               {QStringLiteral("192.168.1.1"), QStringLiteral("aa:aa:aa:aa:aa:aa"), true}};
    EXPECT_EQ(gatewayMAC(network, rows), gatewayMac);
    EXPECT_EQ(networkIdentity(network, gatewayMAC(network, rows)), gatewayMac);
    // With no rows there is no gateway MAC, and the identity falls back to the gateway's address.
    EXPECT_EQ(networkIdentity(network, gatewayMAC(network, {})), QStringLiteral("192.168.1.1"));
    network.gateway.reset();
    // Without a gateway address there is nothing to look up, so the same rows yield no MAC and the
    // identity becomes the subnet in prefix form.
    EXPECT_EQ(gatewayMAC(network, rows), std::nullopt);
    EXPECT_EQ(networkIdentity(network, std::nullopt), QStringLiteral("192.168.1.0/24"));
}

TEST(DeviceMerge, NewDeviceGetsRecordAndOpenSession) {
    Merge merge;
    // The vendor tables are picked by prefix length in bits and keyed by the prefix as a number:
    // the first 24 bits of 00:1b:63:00:00:01 are 0x001B63.
    merge.vendors.tables[24].insert(0x001B63, QStringLiteral("Apple, Inc."));
    merge.present.insert(QStringLiteral("00:1b:63:00:00:01"), QStringLiteral("192.168.1.1"));
    merge.run();
    const Device& device = merge.device(QStringLiteral("00:1b:63:00:00:01"));
    EXPECT_EQ(device.ip, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(device.firstSeen, t0);
    EXPECT_EQ(device.lastSeen, t0);
    EXPECT_EQ(device.vendor, QStringLiteral("Apple, Inc."));
    EXPECT_TRUE(device.isGateway);
    EXPECT_FALSE(device.isThisMac);
    EXPECT_EQ(device.sessions, (QList<ConnectionSession>{{t0, std::nullopt}}));
}

// What the computer knows about itself fills the name and model, and a DNS-SD announcement for its
// address overrides both. With neither an announcement nor a computer name, a fixed text stands in
// for the name.
TEST(DeviceMerge, ThisComputerGetsItsOwnNameAndModelUnlessDnsSdSaysOtherwise) {
    struct Case {
        const char* name;
        std::optional<QString> computerName;
        std::optional<BonjourInfo> bonjour;
        QString expectedName;
        QString expectedModel;
    };
    BonjourInfo announced;
    announced.friendlyName = QStringLiteral("Announced");
    announced.model = QStringLiteral("Mac14,2");
    const Case cases[] = {
        {"named", QStringLiteral("Studio"), std::nullopt, QStringLiteral("Studio"), QStringLiteral("ThinkPad X1")},
        {"unnamed", std::nullopt, std::nullopt, QStringLiteral("This computer"), QStringLiteral("ThinkPad X1")},
        {"announced", QStringLiteral("Studio"), announced, QStringLiteral("Announced"), QStringLiteral("Mac14,2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Merge merge;
        merge.inputs.thisComputer.name = c.computerName;
        // DNS-SD findings are keyed by address, not by MAC, so the key has to equal the address
        // under which the device is present below.
        if (c.bonjour)
            merge.bonjour.insert(QStringLiteral("192.168.1.10"), *c.bonjour);
        merge.present.insert(thisMAC, QStringLiteral("192.168.1.10"));
        merge.run();
        const Device& device = merge.device(thisMAC);
        EXPECT_TRUE(device.isThisMac);
        EXPECT_EQ(device.bonjourName, c.expectedName);
        EXPECT_EQ(device.model, c.expectedModel);
    }
}

// The time of the last name lookup belongs to the address that was looked up. Moving from .20 to
// .40 clears it, so that the new address becomes due at once. An empty address means the device is
// present but its address is unknown, so the stored address and lookup time both stay.
TEST(DeviceMerge, AddressChangeClearsNameLookupButEmptyAddressKeepsStoredOne) {
    Merge merge;
    Device moved = storedDevice(QStringLiteral("aa:00:00:00:00:01"), QStringLiteral("192.168.1.20"), t0.addSecs(-60));
    moved.lastNameLookup = t0.addSecs(-60);
    Device silent = storedDevice(QStringLiteral("aa:00:00:00:00:02"), QStringLiteral("192.168.1.21"), t0.addSecs(-60));
    silent.lastNameLookup = t0.addSecs(-60);
    merge.history.devices.insert(moved.mac, moved);
    merge.history.devices.insert(silent.mac, silent);
    merge.present.insert(moved.mac, QStringLiteral("192.168.1.40"));
    merge.present.insert(silent.mac, QString());
    merge.run();
    EXPECT_EQ(merge.device(moved.mac).ip, QStringLiteral("192.168.1.40"));
    EXPECT_EQ(merge.device(moved.mac).lastNameLookup, std::nullopt);
    EXPECT_EQ(merge.device(silent.mac).ip, QStringLiteral("192.168.1.21"));
    EXPECT_EQ(merge.device(silent.mac).lastNameLookup, t0.addSecs(-60));
}

TEST(DeviceMerge, DnsSdFindingsAddToStoredFieldsAndServicesAreASortedUnion) {
    Merge merge;
    Device stored = storedDevice(QStringLiteral("aa:00:00:00:00:01"), QStringLiteral("192.168.1.20"), t0);
    stored.services = {QStringLiteral("_ssh._tcp"), QStringLiteral("_http._tcp")};
    stored.bonjourHost = QStringLiteral("old.local");
    merge.history.devices.insert(stored.mac, stored);
    // The finding has no host, so the stored one must survive: a missing value never erases a
    // stored one here. The service _http._tcp is on both sides and must come out once.
    BonjourInfo info;
    info.friendlyName = QStringLiteral("Printer");
    info.services = {QStringLiteral("_ipp._tcp"), QStringLiteral("_http._tcp")};
    merge.bonjour.insert(QStringLiteral("192.168.1.20"), info);
    merge.present.insert(stored.mac, QStringLiteral("192.168.1.20"));
    merge.run();
    const Device& device = merge.device(stored.mac);
    EXPECT_EQ(device.bonjourName, QStringLiteral("Printer"));
    EXPECT_EQ(device.bonjourHost, QStringLiteral("old.local"));
    EXPECT_EQ(device.services, (QStringList{QStringLiteral("_http._tcp"), QStringLiteral("_ipp._tcp"),
                                            QStringLiteral("_ssh._tcp")}));
}

// A reading counts while it is less than 600 seconds old: 599 is used, 600 is not. One taken after
// the merge's time has a negative age and counts as fresh, which covers a router poll that
// finishes after the scan's time was fixed.
TEST(DeviceMerge, RouterReadingIsUsedOnlyWhileFresh) {
    struct Case {
        const char* name;
        qint64 ageSeconds;  // negative: taken after the merge's time
        bool used;
    };
    const Case cases[] = {{"599 s", 599, true}, {"600 s", 600, false}, {"own poll", -5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Merge merge;
        Device stored = storedDevice(QStringLiteral("aa:00:00:00:00:01"), QStringLiteral("192.168.1.20"), t0);
        stored.routerName = QStringLiteral("old-name");
        stored.routerLink = QStringLiteral("lan");
        stored.routerUsage = RouterDeviceUsage{1.0, 2.0, 3, 4};
        merge.history.devices.insert(stored.mac, stored);
        RouterClient c1 = client(stored.mac, QStringLiteral("192.168.1.20"));  // no name, no usage
        RouterClient c2 = client(QStringLiteral("aa:00:00:00:00:02"), QStringLiteral("192.168.1.30"));
        c2.hostName = QStringLiteral("tablet");
        // For the "own poll" case the age of -5 puts the reading at t0 plus 5 seconds.
        merge.snapshot = RouterSnapshot{{c1, c2}, {}, std::nullopt, t0.addSecs(-c.ageSeconds)};
        merge.present.insert(stored.mac, QStringLiteral("192.168.1.20"));
        merge.run();
        const Device& device = merge.device(stored.mac);
        // Holds in all three cases for different reasons: a stale reading is ignored, and a fresh
        // one without a name leaves the stored name alone. Usage differs, since a fresh reading
        // without it clears the old figures.
        EXPECT_EQ(device.routerName, QStringLiteral("old-name"));
        if (c.used) {
            EXPECT_EQ(device.routerLink, QStringLiteral("wifi-5"));
            EXPECT_EQ(device.routerUsage, std::nullopt);
            // The second client was known to the router alone. The merge adds it to the present
            // devices before it updates records, so it gets a record in the same run.
            EXPECT_EQ(merge.present.value(c2.mac), QStringLiteral("192.168.1.30"));
            EXPECT_EQ(merge.device(c2.mac).routerName, QStringLiteral("tablet"));
        } else {
            EXPECT_EQ(device.routerLink, QStringLiteral("lan"));
            EXPECT_EQ(device.routerUsage, (RouterDeviceUsage{1.0, 2.0, 3, 4}));
            EXPECT_FALSE(merge.present.contains(c2.mac));
            EXPECT_FALSE(merge.history.devices.contains(c2.mac));
        }
    }
}

// The address for a client the router adds is its own if that lies in the subnet, else the stored
// one, else empty. A device already present from the neighbour table keeps that address: .50 stays
// although the router says .77.
TEST(DeviceMerge, RouterClientsMissingFromTheNeighbourTableBecomePresent) {
    Merge merge;
    Device known = storedDevice(QStringLiteral("aa:00:00:00:00:02"), QStringLiteral("192.168.1.31"), t0.addDays(-1));
    merge.history.devices.insert(known.mac, known);
    merge.present.insert(QStringLiteral("aa:00:00:00:00:05"), QStringLiteral("192.168.1.50"));
    merge.snapshot = RouterSnapshot{
        {client(gatewayMac, QStringLiteral("192.168.1.1")),
         client(QStringLiteral("aa:00:00:00:00:01"), QStringLiteral("192.168.1.30")),  // own address
         client(known.mac, QStringLiteral("10.9.9.9")),                               // outside: stored
         client(QStringLiteral("aa:00:00:00:00:03"), std::nullopt),                    // unknown
         client(QStringLiteral("aa:00:00:00:00:05"), QStringLiteral("192.168.1.77"))},  // ARP wins
        {}, std::nullopt, t0};
    merge.run();
    const PresentDevices expected{{QStringLiteral("aa:00:00:00:00:01"), QStringLiteral("192.168.1.30")},
                                  {known.mac, QStringLiteral("192.168.1.31")},
                                  {QStringLiteral("aa:00:00:00:00:03"), QString()},
                                  {QStringLiteral("aa:00:00:00:00:05"), QStringLiteral("192.168.1.50")}};
    EXPECT_EQ(merge.present, expected);
    // The gateway's entry in the client list makes it neither present nor recorded.
    EXPECT_FALSE(merge.history.devices.contains(gatewayMac));
    EXPECT_EQ(merge.device(QStringLiteral("aa:00:00:00:00:03")).ip, QString());
}

// A device that returns continues its last session if the gap is shorter than the larger of 300
// seconds and three intervals. At 60 seconds three scans are just 180, so 300 applies; at 120 the
// limit is 360 and at 300 it is 900. A gap equal to the limit starts a new session.
TEST(DeviceMerge, ReopenGapIsThreeScansButAtLeastFiveMinutes) {
    struct Case {
        double interval;
        qint64 sinceEnd;
        bool continues;
    };
    const Case cases[] = {{60, 299, true},  {60, 300, false},  {120, 359, true},
                          {120, 360, false}, {300, 899, true}, {300, 900, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " s interval, " << c.sinceEnd << " s");
        Merge merge;
        merge.inputs.scanInterval = c.interval;
        const Device stored = storedDevice(QStringLiteral("aa:00:00:00:00:01"), QStringLiteral("192.168.1.20"),
                                           t0.addSecs(-c.sinceEnd));
        merge.history.devices.insert(stored.mac, stored);
        merge.present.insert(stored.mac, stored.ip);
        merge.run();
        const auto& sessions = merge.device(stored.mac).sessions;
        if (c.continues) {
            // Continuing means the end of the stored session is removed while its start stays, so
            // the gap leaves no trace.
            EXPECT_EQ(sessions, (QList<ConnectionSession>{{stored.sessions[0].start, std::nullopt}}));
        } else {
            EXPECT_EQ(sessions, (QList<ConnectionSession>{stored.sessions[0], {t0, std::nullopt}}));
        }
    }
}

TEST(DeviceMerge, SessionsAreCappedAtFiveHundred) {
    for (const int held : {499, 500, 520}) {
        SCOPED_TRACE(held);
        Merge merge;
        Device stored = storedDevice(QStringLiteral("aa:00:00:00:00:01"), QStringLiteral("192.168.1.20"), t0.addDays(-1));
        stored.sessions.clear();
        // These sessions ended about two days before t0, far beyond the reopen gap, so the merge
        // must append one rather than extend the last.
        for (int i = 0; i < held; ++i)
            stored.sessions.append({t0.addDays(-2).addSecs(i * 10), t0.addDays(-2).addSecs(i * 10 + 5)});
        merge.history.devices.insert(stored.mac, stored);
        merge.present.insert(stored.mac, stored.ip);
        merge.run();
        const auto& sessions = merge.device(stored.mac).sessions;
        ASSERT_EQ(sessions.size(), 500);
        // After the append there are held + 1 sessions and the oldest are dropped down to 500, so
        // the first one kept has index held + 1 - 500. That is 0 for 499 held, 1 for 500 and 21
        // for 520.
        EXPECT_EQ(sessions.first(), stored.sessions[held - 499]);
        EXPECT_EQ(sessions.last(), (ConnectionSession{t0, std::nullopt}));
    }
}

// One missed scan is tolerated. On the second the open session is closed at the last sighting, not
// at the time of the merge, so the missed scans don't count as time online.
TEST(DeviceMerge, AbsentDeviceGoesOfflineOnTheSecondMissAtItsLastSighting) {
    Merge merge;
    const QDateTime seen = t0.addSecs(-60);
    merge.history.devices.insert(QStringLiteral("aa:00:00:00:00:01"),
                                 storedDevice(QStringLiteral("aa:00:00:00:00:01"), QStringLiteral("192.168.1.20"), seen, true));
    Device offline = storedDevice(QStringLiteral("aa:00:00:00:00:02"), QStringLiteral("192.168.1.21"), seen);
    // This device is already offline with one miss counted. If misses were counted for offline
    // devices, the runs below would change its record; the last check demands that it stay equal.
    offline.missedScans = 1;
    merge.history.devices.insert(offline.mac, offline);

    merge.run();
    // This reference is read again after the second run, so it relies on the merge updating the
    // record in place. No device is added or removed in between.
    const Device& device = merge.device(QStringLiteral("aa:00:00:00:00:01"));
    EXPECT_EQ(device.missedScans, 1);
    EXPECT_TRUE(device.isOnline());

    merge.inputs.now = t0.addSecs(60);
    merge.run();
    EXPECT_EQ(device.missedScans, 2);
    EXPECT_FALSE(device.isOnline());
    EXPECT_EQ(device.sessions.last().end, seen);

    // A copy is needed, since the reference would follow a change made by the third run and the
    // comparison would prove nothing.
    const Device afterTwo = device;
    merge.inputs.now = t0.addSecs(120);
    merge.run();
    EXPECT_EQ(merge.device(QStringLiteral("aa:00:00:00:00:01")), afterTwo);
    EXPECT_EQ(merge.device(offline.mac), offline);
}

// Private MAC rotation: the earlier record, absent now, continues under the new MAC.
struct Rotation {
    Merge merge;
    // The second hex digit tells a private MAC from a universal one: a6 and b2 have the 0x02 bit
    // of the first byte set, while a4 and b0, used further down, don't. The history gets its own
    // copy of this record, so a later change to old doesn't reach the stored one.
    Device old = storedDevice(QStringLiteral("a6:00:00:00:00:01"), QStringLiteral("192.168.1.20"), t0.addSecs(-3600));
    QString newMAC = QStringLiteral("b2:00:00:00:00:02");

    Rotation() {
        old.bonjourName = QStringLiteral("Anna's iPhone");
        old.customName = QStringLiteral("Anna");
        old.kindOverride = DeviceKind::phone;
        // The vendor tables are empty in these tests, so this text can appear under the new MAC
        // only if the old record was carried over.
        old.vendor = QStringLiteral("kept");
        merge.history.devices.insert(old.mac, old);
        BonjourInfo info;
        info.friendlyName = QStringLiteral("Anna's iPhone");
        // The announcement is at the new device's address and has the same name as the stored
        // record. That match links the two MACs.
        merge.bonjour.insert(QStringLiteral("192.168.1.25"), info);
        merge.present.insert(newMAC, QStringLiteral("192.168.1.25"));
    }
};

TEST(IdentityCarryOver, RotatedPrivateMACContinuesTheEarlierRecord) {
    Rotation rotation;
    rotation.merge.run();
    const auto& devices = rotation.merge.history.devices;
    ASSERT_FALSE(devices.contains(rotation.old.mac));
    const Device& device = devices[rotation.newMAC];
    EXPECT_EQ(device.mac, rotation.newMAC);
    EXPECT_EQ(device.ip, QStringLiteral("192.168.1.25"));
    EXPECT_EQ(device.customName, QStringLiteral("Anna"));
    EXPECT_EQ(device.kindOverride, DeviceKind::phone);
    EXPECT_EQ(device.vendor, QStringLiteral("kept"));
    EXPECT_EQ(device.firstSeen, rotation.old.firstSeen);
    // The earlier record ended 3600 seconds before t0, past the 300-second gap, so the carried
    // history gains a new session instead of reopening the old one.
    EXPECT_EQ(device.sessions, (QList<ConnectionSession>{rotation.old.sessions[0], {t0, std::nullopt}}));
}

// Each case starts from a Rotation that would carry over and breaks one condition: the new device
// has a DNS-SD name, both MACs are private, the old device is absent, and the names match. The old
// record must then stay and the new device start afresh at t0.
TEST(IdentityCarryOver, NothingCarriesOverWithoutAllConditions) {
    struct Case {
        const char* name;
        std::function<void(Rotation&)> change;
    };
    const Case cases[] = {
        {"no DNS-SD name", [](Rotation& r) { r.merge.bonjour.clear(); }},
        {"universal new MAC",
         [](Rotation& r) {
             // Present devices are keyed by MAC, so the entry has to be replaced along with
             // newMAC. The checks after the run look the device up under the changed value.
             r.merge.present.clear();
             r.newMAC = QStringLiteral("b0:00:00:00:00:02");
             r.merge.present.insert(r.newMAC, QStringLiteral("192.168.1.25"));
         }},
        {"universal old MAC",
         [](Rotation& r) {
             r.merge.history.devices.clear();
             // Changes the copy in rotation.old as well as the history, because the check after
             // the run looks for the record under old.mac.
             r.old.mac = QStringLiteral("a4:00:00:00:00:01");
             r.merge.history.devices.insert(r.old.mac, r.old);
         }},
        {"old record present", [](Rotation& r) { r.merge.present.insert(r.old.mac, r.old.ip); }},
        {"other name",
         [](Rotation& r) { r.merge.history.devices[r.old.mac].bonjourName = QStringLiteral("Anna's iPad"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rotation rotation;
        c.change(rotation);
        rotation.merge.run();
        EXPECT_TRUE(rotation.merge.history.devices.contains(rotation.old.mac));
        EXPECT_EQ(rotation.merge.device(rotation.newMAC).firstSeen, t0);
        EXPECT_EQ(rotation.merge.device(rotation.newMAC).customName, std::nullopt);
    }
}

// The base is the record seen last: old, an hour ago, against older, three days ago. From the
// other one come the earlier firstSeen, the sessions in time order, and a custom name where the
// base has none. Its model is not taken, so the result has no model.
TEST(IdentityCarryOver, SeveralEarlierRecordsAreAbsorbedIntoTheNewestOne) {
    Rotation rotation;
    Device older = storedDevice(QStringLiteral("a2:00:00:00:00:03"), QStringLiteral("192.168.1.21"), t0.addDays(-3));
    older.bonjourName = rotation.old.bonjourName;
    older.firstSeen = t0.addDays(-30);
    older.model = QStringLiteral("older model");
    rotation.merge.history.devices.insert(older.mac, older);
    rotation.old.customName.reset();
    // The stored record is a separate copy, so the custom name must be removed here for the older
    // one to be able to fill in.
    rotation.merge.history.devices[rotation.old.mac].customName.reset();
    rotation.merge.history.devices[older.mac].customName = QStringLiteral("From older");
    rotation.merge.run();

    const auto& devices = rotation.merge.history.devices;
    EXPECT_EQ(devices.size(), 1);
    const Device& device = devices[rotation.newMAC];
    EXPECT_EQ(device.vendor, QStringLiteral("kept"));  // the newest record is the base
    EXPECT_EQ(device.model, std::nullopt);
    EXPECT_EQ(device.firstSeen, t0.addDays(-30));
    EXPECT_EQ(device.customName, QStringLiteral("From older"));
    EXPECT_EQ(device.sessions, (QList<ConnectionSession>{older.sessions[0], rotation.old.sessions[0],
                                                         {t0, std::nullopt}}));
}

// The old MAC is universal and nothing is announced, so the private MAC rule can't apply. The
// stored isThisMac flag is what links the record to this computer's present MAC, even if that MAC
// already has a record of its own.
TEST(IdentityCarryOver, ThisComputerOnANewInterfaceKeepsItsRecord) {
    for (const bool newMACKnown : {false, true}) {
        SCOPED_TRACE(newMACKnown ? "new MAC stored" : "new MAC unknown");
        Merge merge;
        Device wired = storedDevice(QStringLiteral("00:11:22:00:00:99"), QStringLiteral("192.168.1.9"), t0.addDays(-1));
        wired.isThisMac = true;
        wired.customName = QStringLiteral("Desk");
        merge.history.devices.insert(wired.mac, wired);
        Device wireless = storedDevice(thisMAC, QStringLiteral("192.168.1.10"), t0.addDays(-2));
        wireless.firstSeen = t0.addDays(-40);
        if (newMACKnown)
            merge.history.devices.insert(thisMAC, wireless);
        merge.present.insert(thisMAC, QStringLiteral("192.168.1.10"));
        merge.run();

        ASSERT_EQ(merge.history.devices.size(), 1);
        const Device& device = merge.device(thisMAC);
        EXPECT_TRUE(device.isThisMac);
        EXPECT_EQ(device.customName, QStringLiteral("Desk"));
        // The earlier date wins: the wireless record goes back 40 days, the wired one 11 (last
        // seen a day ago, first seen ten days before that).
        EXPECT_EQ(device.firstSeen, newMACKnown ? wireless.firstSeen : wired.firstSeen);
        // The wired session and the new one make two, and the stored wireless session adds a
        // third. The last sightings are at least a day old, so none is reopened.
        EXPECT_EQ(device.sessions.size(), newMACKnown ? 3 : 2);
    }
}

// A device is due if it is present, isn't this computer, has an IPv4 address, and was never looked
// up or was looked up more than 1800 seconds ago. Exactly 1800 is not yet due; 1801 is.
TEST(NamesDue, LooksUpPresentDevicesAfterHalfAnHour) {
    NetworkHistory history{QStringLiteral("net"), std::nullopt, {}, std::nullopt};
    PresentDevices present;
    const auto add = [&](const QString& mac, const QString& ip, std::optional<QDateTime> looked,
                         bool isPresent = true, bool isThis = false) {
        Device device = storedDevice(mac, ip, t0);
        device.lastNameLookup = looked;
        device.isThisMac = isThis;
        history.devices.insert(mac, device);
        if (isPresent)
            present.insert(mac, ip);
    };
    add(QStringLiteral("aa:00:00:00:00:01"), QStringLiteral("192.168.1.1"), std::nullopt);
    add(QStringLiteral("aa:00:00:00:00:02"), QStringLiteral("192.168.1.2"), t0.addSecs(-1800));
    add(QStringLiteral("aa:00:00:00:00:03"), QStringLiteral("192.168.1.3"), t0.addSecs(-1801));
    add(QStringLiteral("aa:00:00:00:00:04"), QStringLiteral("192.168.1.4"), std::nullopt, false);
    add(QStringLiteral("aa:00:00:00:00:05"), QStringLiteral("192.168.1.5"), std::nullopt, true, true);
    add(QStringLiteral("aa:00:00:00:00:06"), QString(), std::nullopt);
    add(QStringLiteral("aa:00:00:00:00:07"), QStringLiteral("fe80::1"), std::nullopt);
    EXPECT_EQ(namesDue(history, present, t0),
              (QStringList{QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.3")}));

    NameFindings names;
    names.hostNames.insert(QStringLiteral("192.168.1.1"), QStringLiteral("router.lan"));
    names.netbiosNames.insert(QStringLiteral("192.168.1.3"), QStringLiteral("NAS"));
    // The lookup of this address finds a NetBIOS name but no host name, so the stored host name
    // must stay.
    history.devices[QStringLiteral("aa:00:00:00:00:03")].hostname = QStringLiteral("kept.lan");
    // The due list is computed before the call that stamps the lookup time. Asked for afterwards,
    // it would no longer contain these addresses.
    applyNames(history, present, namesDue(history, present, t0), names, t0);
    EXPECT_EQ(history.devices[QStringLiteral("aa:00:00:00:00:01")].hostname, QStringLiteral("router.lan"));
    EXPECT_EQ(history.devices[QStringLiteral("aa:00:00:00:00:03")].hostname, QStringLiteral("kept.lan"));
    EXPECT_EQ(history.devices[QStringLiteral("aa:00:00:00:00:03")].netbiosName, QStringLiteral("NAS"));
    EXPECT_EQ(history.devices[QStringLiteral("aa:00:00:00:00:03")].lastNameLookup, t0);
    EXPECT_EQ(history.devices[QStringLiteral("aa:00:00:00:00:02")].lastNameLookup, t0.addSecs(-1800));

    // A lookup that never ran within the scan's wait leaves its address due; one that ran but
    // answered after the wait brings its name to the next scan, on whichever present device has
    // that address then.
    const QDateTime later = t0.addSecs(3600);
    NameFindings partial;
    partial.notLookedUp = {QStringLiteral("192.168.1.3")};
    applyNames(history, present, namesDue(history, present, later), partial, later);
    // At this time .1, .2 and .3 were all due. The first two are stamped although no name was
    // found, so a fruitless lookup isn't repeated at once; .3 is exempt because its lookup never
    // ran.
    EXPECT_EQ(namesDue(history, present, later), (QStringList{QStringLiteral("192.168.1.3")}));
    // Late names are matched by address among the present devices. The absent device and this
    // computer get nothing, and the lookup time of .2 stays as applyNames left it.
    applyLateHostNames(history, present,
                       {{QStringLiteral("192.168.1.2"), QStringLiteral("late.lan")},
                        {QStringLiteral("192.168.1.4"), QStringLiteral("absent.lan")},
                        {QStringLiteral("192.168.1.5"), QStringLiteral("self.lan")}});
    EXPECT_EQ(history.devices[QStringLiteral("aa:00:00:00:00:02")].hostname, QStringLiteral("late.lan"));
    EXPECT_EQ(history.devices[QStringLiteral("aa:00:00:00:00:02")].lastNameLookup, later);
    EXPECT_EQ(history.devices[QStringLiteral("aa:00:00:00:00:04")].hostname, std::nullopt);
    EXPECT_EQ(history.devices[QStringLiteral("aa:00:00:00:00:05")].hostname, std::nullopt);
}

}  // namespace
}  // namespace velmora
