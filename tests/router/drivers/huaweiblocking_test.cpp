// Blocking through a Huawei gateway's IP filter, against the fake gateway.

#include "router/drivers/huaweirouter.h"
#include "router/routererror.h"
#include "support/fakehuaweigateway.h"
#include "support/qtprinters.h"
#include "support/routerfailure.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

using test::FakeHuaweiGateway;
using test::HttpRequest;
using test::runTask;
using Gateway = FakeHuaweiGateway;
using Rule = FakeHuaweiGateway::Rule;

// Built at run time: the driver must not depend on literals living on.
QString phoneMAC() {
    // Gives aa:00:00:00:00:20 in small letters, while homeDevices() lists the same phone in
    // capitals. A case that finds the phone therefore also shows that the driver matches MACs
    // whatever their case.
    return QStringLiteral("aa:00:00:00:00:%1").arg(20);
}
// homeDevices() writes this MAC with capitals and dashes, as AA-00-00-00-00-30. BlockedMACs has to
// report it in the form built here, so the driver must level both the case and the separator.
QString laptopMAC() {
    return QStringLiteral("aa:00:00:00:00:%1").arg(30);
}
// A device that homeDevices() does not list. It appears only in cases that add an entry for it,
// such as an offline one, so by default the driver can find no address for it.
QString departedMAC() {
    return QStringLiteral("aa:00:00:00:00:%1").arg(40);
}
const QString phoneIP = QStringLiteral("192.168.1.20");
// The path the gateway puts before a rule's number. Cutting it out of an applied change turns "del
// InternetGatewayDevice.X_HW_Security.IpFilterIn.1" into "del 1", which keeps the expected lists
// short.
const QString ruleList = QStringLiteral("InternetGatewayDevice.X_HW_Security.IpFilterIn.");

// Expected both for a device with no address and for one listed at an address that it doesn't
// hold, such as an offline entry beside the phone.
const QString cannotBlock = QStringLiteral(
    "The router doesn't show an IP address for this device right now, so it can't be blocked.");
// Expected from a plain unblock when the device has no address of its own and a rule of ours
// stands at an address nobody holds. That rule might be the device's, so the driver fails rather
// than report success.
const QString cannotLift = QStringLiteral(
    "The router doesn't show an IP address for this device right now, so its block can't be "
    "lifted.");

// Makes a rule for one source address and leaves the end of the range and the other fields at the
// fake gateway's defaults. The default name is what the driver writes for a device called "Phone".
// The cases treat a name starting with "CV " as one of ours; "CVS backup" lacks the space and is
// the user's.
Rule blockRule(const QString& address, const QString& name = QStringLiteral("CV Phone")) {
    Rule rule;
    rule.name = name;
    rule.sourceStart = address;
    return rule;
}

// The order matters: tests reach the phone as devices[0] and the laptop as devices[1], and one
// case drops the laptop with removeLast().
QList<FakeHuaweiGateway::Device> homeDevices() {
    return {{QStringLiteral("AA:00:00:00:00:20"), phoneIP},
            {QStringLiteral("AA-00-00-00-00-30"), QStringLiteral("192.168.1.30"),
             QStringLiteral("LAN1")}};
}

// A gateway with the phone and the laptop on it, and a driver signed in to it.
struct SignedIn {
    // The sign-in is finished before a test goes on, so faults scripted afterwards strike the
    // change under test and not the sign-in. Its requests stay in the server's log, though, and a
    // test that compares the whole log has to clear it first.
    SignedIn() {
        gateway.devices = homeDevices();
        runTask(driver.signIn(gateway.user, gateway.password));
    }

    // Must stay declared before the driver. Members are built in this order, so gateway.client()
    // is called on a finished gateway, and they are destroyed in reverse, so the driver goes
    // first.
    FakeHuaweiGateway gateway;
    HuaweiRouter driver{gateway.client()};
};

// Lists the rules left on the gateway as "name address", in the gateway's own order. Comparisons
// with the result therefore check order and duplicates too.
QStringList ruleLines(const FakeHuaweiGateway& gateway) {
    QStringList lines;
    for (const Rule& rule : gateway.rules)
        lines.append(rule.name + u' ' + rule.sourceStart);
    return lines;
}

// The sentence a change failed with; none when it went through.
std::optional<QString> failureOf(QCoro::Task<> change) {
    // Keeps only the sentence and drops the rest of the error. A test that must compare the whole
    // RouterError calls test::routerFailure itself.
    const std::optional<RouterError> error = test::routerFailure(std::move(change));
    // The explicit optional is needed because a bare QString and std::nullopt have no common type
    // for the conditional operator.
    return error ? std::optional<QString>(error->description()) : std::nullopt;
}

using HuaweiBlockingTest = test::TempHomeTest;

// One row of the table below. The script prepares a gateway that is already signed in to, the
// change runs against it, and the remaining fields say what must hold afterwards.
struct ChangeCase {
    const char* what;
    std::function<void(Gateway&)> script;
    std::function<QCoro::Task<>(HuaweiRouter&)> change;
    // None means the change must succeed. A row may expect an error and still list applied
    // changes, as when the add went through but the reading after it failed.
    std::optional<QString> error;
    QStringList applied;  // the changes the gateway made, without their rule paths
    // The state of the gateway's own switch, not what the driver believes. It shows that a failed
    // block did not turn the filter on and that an unblock left it as it was.
    bool filterOnAfter;
};

// The MAC and the name are temporaries that are gone once this returns, while the task may still
// be waiting for the gateway. The driver can't rely on references to them after its first
// suspension.
QCoro::Task<> blockPhone(HuaweiRouter& driver) {
    return driver.block(phoneMAC(), QStringLiteral("Phone"));
}
// The plain unblock, which knows neither the address the rule was made for nor any other records.
// unblockAt() and unblockRecorded() have tests of their own below.
QCoro::Task<> unblockPhone(HuaweiRouter& driver) {
    return driver.unblock(phoneMAC());
}

// Runs each row against a gateway of its own and compares four things: the error, the changes the
// gateway really made, the state of its filter and the protocol faults it noted. An answer alone
// proves little here, because some rows have the gateway accept a request and ignore it, or carry
// it out and answer with an error.
TEST_F(HuaweiBlockingTest, ChangesAgainstTheGateway) {
    const QString serverError = QStringLiteral("The router answered with server error 500.");
    // A policy other than Black List gives the same rule a different effect, so the driver must
    // refuse before it sends a change. The row using this sentence has the filter switched off and
    // still expects the refusal.
    const QString whiteList = QStringLiteral(
        "The router's IP filter is in White List or ACL mode. Velmora won't change it; switch it "
        "to Black List on the router to block devices from here.");
    const ChangeCase cases[] = {
        {"block with the filter off adds the rule, then switches the filter on",
         [](Gateway&) {},
         blockPhone,
         std::nullopt,
         {"add CV Phone 192.168.1.20", "set on"},
         true},
        {"block with the filter on only adds",
         [](Gateway& g) { g.filterEnabled = true; },
         blockPhone,
         std::nullopt,
         {"add CV Phone 192.168.1.20"},
         true},
        {"block refuses a white list, even switched off",
         [](Gateway& g) { g.filterPolicy = QStringLiteral("1"); },
         blockPhone,
         whiteList,
         {},
         false},
        {"block finds its rule and switches the filter on",
         [](Gateway& g) { g.addRule(blockRule(QStringLiteral("192.168.1.20"), "user's rule")); },
         blockPhone,
         std::nullopt,
         {"set on"},
         true},
        {"block leaves a range rule alone and adds its own",
         [](Gateway& g) {
             // The range .10 to .40 covers the phone at .20, but it also covers other devices. It
             // must not count as the phone's block rule, so the row still expects an add for .20
             // alone.
             Rule range = blockRule(QStringLiteral("192.168.1.10"), "range");
             range.sourceEnd = QStringLiteral("192.168.1.40");
             g.addRule(range);
             // With the filter already on, the add is the only change left to expect.
             g.filterEnabled = true;
         },
         blockPhone,
         std::nullopt,
         {"add CV Phone 192.168.1.20"},
         true},
        {"block whose add is ignored",
         [](Gateway& g) { g.ignoreChanges = true; },
         blockPhone,
         QStringLiteral("The router accepted the request but the block rule didn't appear."),
         {},
         false},
        {"block whose switch is ignored",
         [](Gateway& g) {
             // The rule is already there, so the switch is the only change the driver still has to
             // make, and the failure must speak of the filter rather than the rule. Rules planted
             // with addRule() don't show up among the applied changes, hence the empty list.
             g.addRule(blockRule(QStringLiteral("192.168.1.20")));
             g.ignoreChanges = true;
         },
         blockPhone,
         QStringLiteral("The router didn't switch on its IP filter."),
         {},
         false},
        {"block after the session ended",
         [](Gateway& g) { g.endSessionBefore(Gateway::filterPagePath); },
         blockPhone,
         RouterError::sessionExpired().description(),
         {},
         false},
        {"block whose session ends before the add is posted",
         [](Gateway& g) { g.endSessionBefore("/html/bbsp/ipincoming/add.cgi"); },
         blockPhone,
         RouterError::sessionExpired().description(),
         {},
         false},
        {"block of a device without an address",
         [](Gateway& g) { g.devices[0].ip = QStringLiteral("--"); },
         blockPhone,
         cannotBlock,
         {},
         false},
        {"unblock deletes every block rule of the address, each with a fresh token",
         [](Gateway& g) {
             // The gateway numbers rules in the order they are added: 1 for the phone, 2 for the
             // laptop, 3 for the phone again. The row expects "del 1" and "del 3", so rule 2 must
             // survive and rule 3 must still be found after rule 1 has gone.
             g.filterEnabled = true;
             g.addRule(blockRule(QStringLiteral("192.168.1.20")));
             g.addRule(blockRule(QStringLiteral("192.168.1.30"), "CV Laptop"));
             // Written as a user might have entered it, with another name, case and spelling of
             // protocol and direction. It blocks the phone all the same, so at the device's own
             // address the driver must go by the rule's effect and not by its name.
             Rule lowerCase = blockRule(QStringLiteral("192.168.1.20"), "mine");
             lowerCase.proto = QStringLiteral("all");
             lowerCase.direction = QStringLiteral("UPSTREAM");
             g.addRule(lowerCase);
         },
         unblockPhone,
         std::nullopt,
         {"del 1", "del 3"},
         true},
        {"unblock whose deletion is ignored",
         [](Gateway& g) {
             // The filter is off here, so the rule blocks nothing at the moment. The driver must
             // still try to delete it, since it would take effect as soon as the filter came on.
             g.addRule(blockRule(QStringLiteral("192.168.1.20")));
             g.ignoreChanges = true;
         },
         unblockPhone,
         QStringLiteral("The router still lists a block rule for this device."),
         {},
         false},
        {"unblock without a rule changes nothing",
         [](Gateway& g) { g.filterEnabled = true; },
         unblockPhone,
         std::nullopt,
         {},
         true},
        // A short error page is the gateway failing, not the session ending: no sign-in again
        // would mend it. A change so answered is judged by the reading after it.
        {"block whose device list is answered with an error page",
         [](Gateway& g) { g.failAfterServing(Gateway::deviceListPath); },
         blockPhone,
         serverError,
         {},
         false},
        {"block whose filter page is answered with an error page",
         [](Gateway& g) { g.failAfterServing(Gateway::filterPagePath); },
         blockPhone,
         serverError,
         {},
         false},
        {"block whose add is made but answered with an error page",
         [](Gateway& g) { g.failAfterServing("/html/bbsp/ipincoming/add.cgi"); },
         blockPhone,
         std::nullopt,
         {"add CV Phone 192.168.1.20", "set on"},
         true},
        {"block whose add is refused with an error page",
         [](Gateway& g) { g.busyAnswers = {{"/html/bbsp/ipincoming/add.cgi", 1}}; },
         blockPhone,
         serverError,
         {},
         false},
        {"block whose reading after the add is answered with an error page",
         [](Gateway& g) { g.failAfterServing(Gateway::filterPagePath, 2); },
         blockPhone,
         serverError,
         {"add CV Phone 192.168.1.20"},
         false},
        {"unblock whose deletion is made but answered with an error page",
         [](Gateway& g) {
             // The deletion happens and only its answer is an error page. The reading afterwards
             // shows no rule for the phone, so the unblock counts as done.
             g.filterEnabled = true;
             g.addRule(blockRule(QStringLiteral("192.168.1.20")));
             g.failAfterServing("/html/bbsp/ipincoming/del.cgi");
         },
         unblockPhone,
         std::nullopt,
         {"del 1"},
         true},
        {"unblock whose deletion is refused with an error page",
         [](Gateway& g) {
             // Here the deletion is refused and the rule stays. The reading afterwards confirms
             // that, and the error to report is the gateway's own, not the sentence about a rule
             // still being listed.
             g.filterEnabled = true;
             g.addRule(blockRule(QStringLiteral("192.168.1.20")));
             g.busyAnswers = {{"/html/bbsp/ipincoming/del.cgi", 1}};
         },
         unblockPhone,
         serverError,
         {},
         true},
        {"unblock whose reading after the deletion is answered with an error page",
         [](Gateway& g) {
             g.filterEnabled = true;
             g.addRule(blockRule(QStringLiteral("192.168.1.20")));
             // The count picks the reading that follows the deletion. A block needs 2 for this and
             // an unblock 3, because the driver reads the filter page once more before it deletes.
             // Changing how often the driver reads that page means changing these numbers.
             g.failAfterServing(Gateway::filterPagePath, 3);
         },
         unblockPhone,
         serverError,
         {"del 1"},
         true},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new gateway and driver for each row, so rules, scripted faults and the session can't
        // carry over from one row to the next.
        SignedIn router;
        // Set for every row, though it only shows where a row scripts an error answer. It goes
        // before the script so that a row could still override it.
        router.gateway.shortErrorPages = true;
        c.script(router.gateway);

        // failureOf() sees the task through to its end, so the checks below look at a gateway that
        // has finished with the change.
        EXPECT_EQ(failureOf(c.change(router.driver)), c.error);
        QStringList applied = router.gateway.appliedChanges();
        applied.replaceInStrings(ruleList, QString());
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(router.gateway.filterEnabled, c.filterOnAfter);
        // Catches requests that the gateway objected to even though the change came out as
        // expected.
        EXPECT_TRUE(router.gateway.protocolFaults().isEmpty())
            << router.gateway.protocolFaults().join(u'\n').toStdString();
    }
}

// The driver reads the device list for the phone's address, then the filter page. It finds the
// rule present and the filter on, and must stop there without posting anything.
TEST_F(HuaweiBlockingTest, ExistingRuleWithTheFilterOnSendsNothingAfterTheReading) {
    SignedIn router;
    router.gateway.filterEnabled = true;
    router.gateway.addRule(blockRule(phoneIP));
    // Drops the sign-in's requests, so that the list compared below holds only what block() sent.
    router.gateway.server().clearRequests();

    runTask(router.driver.block(phoneMAC(), QStringLiteral("Phone")));

    QByteArrayList paths;
    for (const HttpRequest& request : router.gateway.server().requests())
        paths.append(request.method + ' ' + request.path);
    EXPECT_EQ(paths,
              (QByteArrayList{"GET " + Gateway::deviceListPath, "GET " + Gateway::filterPagePath}));
}

// Pins the exact form of the add and set requests. blockIP() is given the address directly, and
// since the filter starts off, one call produces both requests.
TEST_F(HuaweiBlockingTest, ChangeRequestCarriesTokenFirstAndTheGatewaysHttpsOrigin) {
    SignedIn router;
    // The apostrophe and the space inside the name are dropped while the space of the "CV " prefix
    // stays, so "Kid's tablet" becomes "CV Kidstablet", sent as CV%20Kidstablet.
    runTask(router.driver.blockIP(QStringLiteral("192.168.1.20"), QStringLiteral("Kid's tablet")));

    const QList<HttpRequest> adds =
        router.gateway.server().requestsTo("/html/bbsp/ipincoming/add.cgi");
    // ASSERT rather than EXPECT, because first() on an empty list below would be undefined.
    ASSERT_EQ(adds.size(), 1);
    const HttpRequest& add = adds.first();
    EXPECT_EQ(add.query,
              "x=InternetGatewayDevice.X_HW_Security.IpFilterIn&RequestFile=html/bbsp/"
              "ipincoming/ipincoming.asp");
    // Compared whole, so a port number or a plain http scheme in the header would fail the test.
    EXPECT_EQ(add.header("origin"), "https://127.0.0.1");
    EXPECT_EQ(add.header("referer"), "https://127.0.0.1/html/bbsp/ipincoming/ipincoming.asp");
    // The token's value differs from run to run, so the body is checked only at its two ends: the
    // token has to come first and the rule's fields follow in a fixed order, with the unused ones
    // sent empty.
    EXPECT_TRUE(add.body.startsWith("x.X_HW_Token="));
    EXPECT_TRUE(
        add.body.endsWith("&x.Protocol=ALL&x.Direction=Upstream&x.Name=CV%20Kidstablet&"
                          "x.SourceIPStart=192.168.1.20&x.SourceIPEnd=&x.DestIPStart=&"
                          "x.DestIPEnd=&x.LanSideTcpPort=&x.LanSideUdpPort=&"
                          "x.WanSideTcpPort=&x.WanSideUdpPort="))
        << add.body.toStdString();
    const QList<HttpRequest> sets =
        router.gateway.server().requestsTo("/html/bbsp/ipincoming/set.cgi");
    ASSERT_EQ(sets.size(), 1);
    // The switch belongs to the parent object, so x stops at X_HW_Security here, where the add
    // goes on to IpFilterIn.
    EXPECT_EQ(
        sets.first().query,
        "x=InternetGatewayDevice.X_HW_Security&RequestFile=html/bbsp/ipincoming/ipincoming.asp");
    EXPECT_TRUE(router.gateway.protocolFaults().isEmpty());
}

// Covers the calls that take an address or a switch state and look up no device. The order of the
// steps matters, since they all share one gateway.
TEST_F(HuaweiBlockingTest, AddressOperationsCheckTheirAddressAndSwitchBothWays) {
    SignedIn router;
    HuaweiRouter& driver = router.driver;
    FakeHuaweiGateway& gateway = router.gateway;
    for (const QString& address : {QStringLiteral("0.0.0.0"), QStringLiteral("--"), QString()})
        EXPECT_EQ(failureOf(driver.blockIP(address, QStringLiteral("x"))),
                  "This device has no usable IP address right now.");
    // The address check has to come before any traffic: not even the filter page may have been
    // asked for.
    EXPECT_TRUE(gateway.server().requestsTo(Gateway::filterPagePath).isEmpty());

    // The filter starts off, so on and then off are both real changes and both must reach the
    // gateway.
    runTask(driver.setIPFilterEnabled(true));
    runTask(driver.setIPFilterEnabled(false));
    EXPECT_EQ(gateway.appliedChanges(), (QStringList{"set on", "set off"}));
    gateway.ignoreChanges = true;
    EXPECT_EQ(failureOf(driver.setIPFilterEnabled(true)),
              "The router didn't switch on its IP filter.");
    // Set directly on the fake, because it ignores requests from here on. With the filter on,
    // switching it off has something to do, and its failure can be noticed.
    gateway.filterEnabled = true;
    EXPECT_EQ(failureOf(driver.setIPFilterEnabled(false)),
              "The router didn't switch off its IP filter.");
}

// Who holds an address when the device list shows it more than once, and what a device without
// an address of its own may do. An unblock that knows the address the block was made for lifts
// our rule for it wherever the device is now: gone, moved, or its address handed to a newcomer.
TEST_F(HuaweiBlockingTest, AddressesBelongOnlyToTheDeviceHoldingThem) {
    // A row calls block(), unblock() or unblockAt(), depending on unblock and blockedAddress, and
    // then compares the rules that are left.
    struct Case {
        const char* what;
        QList<Gateway::Device> devices;
        QList<Rule> rules;
        QString mac;
        bool unblock;
        std::optional<QString> error;
        QStringList rulesAfter;
        // The unblock knows the address the block's rule was made for.
        std::optional<QString> blockedAddress = std::nullopt;
    };
    const Gateway::Device phone{QStringLiteral("AA:00:00:00:00:20"), phoneIP};
    // The departed device, still listed at the phone's address. Its Offline status marks the entry
    // as stale, so the phone beside it is the one that holds the address.
    Gateway::Device stale{QStringLiteral("AA:00:00:00:00:40"), phoneIP};
    stale.status = QStringLiteral("Offline");
    // Copied after the status was set, so this one is offline too. With two offline entries at one
    // address the driver can't tell whose it is, and neither may use it.
    Gateway::Device staleToo = stale;
    staleToo.mac = QStringLiteral("AA:00:00:00:00:41");
    // No listed device shows this address in any row, so a rule here has no owner.
    const QString away = QStringLiteral("192.168.1.60");
    const Case cases[] = {
        {"a stale entry cannot block the address's holder",
         {stale, phone},
         {},
         departedMAC(),
         false,
         cannotBlock,
         {}},
        {"the holder blocks beside a stale entry",
         {stale, phone},
         {},
         phoneMAC(),
         false,
         std::nullopt,
         {"CV Phone 192.168.1.20"}},
        {"two offline entries: nobody holds the address",
         {stale, staleToo},
         {},
         departedMAC(),
         false,
         cannotBlock,
         {}},
        {"a stale entry's unblock leaves the holder's rule",
         {stale, phone},
         {blockRule(phoneIP)},
         departedMAC(),
         true,
         std::nullopt,
         {"CV Phone 192.168.1.20"}},
        {"an unlisted device with no ownerless rule of ours succeeds and deletes nothing",
         {phone},
         {blockRule(phoneIP), blockRule(away, "CVS backup"), blockRule(away, "user")},
         departedMAC(),
         true,
         std::nullopt,
         {"CV Phone 192.168.1.20", "CVS backup 192.168.1.60", "user 192.168.1.60"}},
        {"an unlisted device with an ownerless rule of ours fails and deletes nothing",
         {phone},
         {blockRule(phoneIP), blockRule(away, "CV Tablet")},
         departedMAC(),
         true,
         cannotLift,
         {"CV Phone 192.168.1.20", "CV Tablet 192.168.1.60"}},
        {"an empty device list leaves every rule of ours ownerless",
         {},
         {blockRule(phoneIP)},
         departedMAC(),
         true,
         cannotLift,
         {"CV Phone 192.168.1.20"}},
        {"the holder's unblock deletes its rule but not one at an older address",
         {phone},
         {blockRule(phoneIP), blockRule(away)},
         phoneMAC(),
         true,
         std::nullopt,
         {"CV Phone 192.168.1.60"}},
        {"with the block's address, a device that left has our rule for it deleted",
         {phone},
         {blockRule(phoneIP), blockRule(away, "CV Tablet")},
         departedMAC(),
         true,
         std::nullopt,
         {"CV Phone 192.168.1.20"},
         away},
        {"with the block's address, a newcomer holding it now is not left blocked",
         {phone},
         {blockRule(phoneIP, "CV Tablet")},
         departedMAC(),
         true,
         std::nullopt,
         {},
         phoneIP},
        {"with the block's address, a device that moved has both addresses cleared",
         {phone},
         {blockRule(phoneIP), blockRule(away)},
         phoneMAC(),
         true,
         std::nullopt,
         {},
         away},
        {"with the block's address still the device's, every block rule of it goes",
         {phone},
         {blockRule(phoneIP, "mine"), blockRule(phoneIP)},
         phoneMAC(),
         true,
         std::nullopt,
         {},
         phoneIP},
        {"with the block's address, a rule of the user's for it is not ours",
         {phone},
         {blockRule(away, "user"), blockRule(away, "CVS backup"), blockRule(away, "CV Tablet")},
         departedMAC(),
         true,
         std::nullopt,
         {"user 192.168.1.60", "CVS backup 192.168.1.60"},
         away},
        {"with the block's address and no rule left for it: done",
         {},
         {},
         departedMAC(),
         true,
         std::nullopt,
         {},
         away},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignedIn router;
        // Replaces the devices after the sign-in, so the change is the first to meet this list.
        router.gateway.devices = c.devices;
        router.gateway.filterEnabled = true;
        for (const Rule& rule : c.rules)
            router.gateway.addRule(rule);

        // The address is dereferenced only where it is known to be set. For example, the departed
        // device with away calls unblockAt(), which deletes "CV Tablet" at .60 and keeps "CV
        // Phone" at .20, while the same rules without the address call unblock(), which deletes
        // nothing and fails.
        QCoro::Task<> change =
            !c.unblock          ? router.driver.block(c.mac, QStringLiteral("Phone"))
            : c.blockedAddress ? router.driver.unblockAt(c.mac, *c.blockedAddress)
                               : router.driver.unblock(c.mac);
        EXPECT_EQ(failureOf(std::move(change)), c.error);
        EXPECT_EQ(ruleLines(router.gateway), c.rulesAfter);
        EXPECT_TRUE(router.gateway.filterEnabled);
    }
}

// An unblock whose record does not name its rule's address (a record of an older release, or
// one saved before the address was known). A device listed at an address has that address
// lifted and nothing else. A device with no address now may have left its rule anywhere: a rule
// of ours goes with it when no listed device shows its address (a rule at a shown address stands
// for that device's block, perhaps made by the app on another computer) and no other record
// accounts for it.
TEST_F(HuaweiBlockingTest, AnUnblockWithoutItsAddressLiftsOnlyRulesNobodyHoldsOrAccountsFor) {
    // Each row calls unblockRecorded() with the device's MAC and the records of the other blocked
    // devices, then compares the rules that are left.
    struct Case {
        const char* what;
        QString mac;
        QList<Rule> rules;
        // The other devices' records: a MAC and, where known, the address its rule was made for. A
        // record without an address may still account for a rule, unless its device is listed at
        // an address of its own.
        RecordedBlocks others;
        QStringList rulesAfter;
        // None and an empty list differ. None keeps the phone and laptop of homeDevices(), while
        // an empty list makes the gateway show no devices at all, so that it can't be told who
        // holds which address.
        std::optional<QList<Gateway::Device>> devices = std::nullopt;  // none: the phone and laptop
        std::optional<QString> error = std::nullopt;
    };
    const QString away = QStringLiteral("192.168.1.60");
    const QString stale = QStringLiteral("192.168.1.50");
    const Gateway::Device phone{QStringLiteral("AA:00:00:00:00:20"), phoneIP};
    // Listed, but with "--" for its address, so it is treated like a device that isn't listed: it
    // holds nothing, and its rule may stand anywhere.
    Gateway::Device detached{departedMAC().toUpper(), QStringLiteral("--")};
    detached.status = QStringLiteral("Offline");
    Gateway::Device offline{departedMAC().toUpper(), stale};
    offline.status = QStringLiteral("Offline");
    // The row that uses this puts it before the phone, so a driver that took the first entry with
    // a matching address would wrongly pick the departed device.
    Gateway::Device offlineAtPhoneIP = offline;
    offlineAtPhoneIP.ip = phoneIP;
    // A second offline entry at .50. Alone there, the departed device has the address lifted as
    // its own, whatever the rules are called; with this one beside it nobody holds .50, and only a
    // rule of ours may go.
    Gateway::Device offlineToo = offline;
    offlineToo.mac = QStringLiteral("AA:00:00:00:00:41");
    // In the row with departedMAC() + u'1', the other record names a device that isn't listed and
    // no address, so the rule at .60 could be that device's and stays. With the phone recorded
    // instead, the phone's own address .20 explains its record, and the rule at .60 goes.
    const Case cases[] = {
        {"a rule at an address a listed device holds stays",
         departedMAC(),
         {blockRule(phoneIP, "CV Tablet")},
         {},
         {"CV Tablet 192.168.1.20"}},
        {"the holder's own block accounts for the rule",
         departedMAC(),
         {blockRule(phoneIP, "CV Tablet")},
         {{phoneMAC(), std::nullopt}},
         {"CV Tablet 192.168.1.20"}},
        {"nobody holds the address", departedMAC(), {blockRule(away, "CV Tablet")}, {}, {}},
        {"nobody holds it, and another block was made for it",
         departedMAC(),
         {blockRule(away, "CV Tablet")},
         {{laptopMAC(), away}},
         {"CV Tablet 192.168.1.60"}},
        {"nobody holds it, and it may be the rule of another device away",
         departedMAC(),
         {blockRule(away, "CV Tablet")},
         {{departedMAC() + u'1', std::nullopt}},
         {"CV Tablet 192.168.1.60"}},
        {"nobody holds it, and the other recorded device holds an address of its own",
         departedMAC(),
         {blockRule(away, "CV Tablet")},
         {{phoneMAC(), std::nullopt}},
         {}},
        {"rules of the user's are never ours",
         departedMAC(),
         {blockRule(away, "user"), blockRule(away, "CVS backup")},
         {},
         {"user 192.168.1.60", "CVS backup 192.168.1.60"}},
        {"a device listed without an address: held rules stay, the others go",
         departedMAC(),
         {blockRule(phoneIP, "CV Tablet"), blockRule(away, "CV Tablet"),
          blockRule(away, "CV Tablet")},
         {},
         {"CV Tablet 192.168.1.20"},
         QList<Gateway::Device>{phone, detached}},
        {"the device's own address goes as in any unblock, and no other rule is swept",
         phoneMAC(),
         {blockRule(phoneIP, "mine"), blockRule(away)},
         {},
         {"CV Phone 192.168.1.60"}},
        {"a device listed offline at its address, alone there, has it lifted and no more",
         departedMAC(),
         {blockRule(stale, "CV Tablet"), blockRule(away, "CV Tablet")},
         {},
         {"CV Tablet 192.168.1.60"},
         QList<Gateway::Device>{phone, offline}},
        {"a stale entry at the address of the device holding it now lifts nothing",
         departedMAC(),
         {blockRule(phoneIP, "CV Tablet"), blockRule(away, "CV Tablet")},
         {},
         {"CV Tablet 192.168.1.20", "CV Tablet 192.168.1.60"},
         QList<Gateway::Device>{offlineAtPhoneIP, phone}},
        {"stale entries only: our rule for the address goes, the user's stays",
         departedMAC(),
         {blockRule(stale, "CV Tablet"), blockRule(stale, "user")},
         {},
         {"user 192.168.1.50"},
         QList<Gateway::Device>{phone, offline, offlineToo}},
        {"stale entries only, and another block was made for the address",
         departedMAC(),
         {blockRule(stale, "CV Tablet")},
         {{laptopMAC(), stale}},
         {"CV Tablet 192.168.1.50"},
         QList<Gateway::Device>{phone, offline, offlineToo}},
        {"an empty device list lifts nothing",
         departedMAC(),
         {blockRule(away, "CV Tablet")},
         {},
         {"CV Tablet 192.168.1.60"},
         QList<Gateway::Device>{},
         QStringLiteral("Couldn't match the router's blocked addresses to its devices.")},
        {"an empty device list and no rule of ours: nothing to lift",
         departedMAC(),
         {blockRule(away, "user")},
         {},
         {"user 192.168.1.60"},
         QList<Gateway::Device>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignedIn router;
        if (c.devices)
            router.gateway.devices = *c.devices;
        router.gateway.filterEnabled = true;
        for (const Rule& rule : c.rules)
            router.gateway.addRule(rule);

        // The error and the rules are checked separately, because several rows leave a rule of
        // ours standing and still expect success.
        EXPECT_EQ(failureOf(router.driver.unblockRecorded(c.mac, c.others)), c.error);
        EXPECT_EQ(ruleLines(router.gateway), c.rulesAfter);
        EXPECT_TRUE(router.gateway.filterEnabled);
        EXPECT_TRUE(router.gateway.protocolFaults().isEmpty())
            << router.gateway.protocolFaults().join(u'\n').toStdString();
    }
}

// blockedAddress() is what a caller can save for a later unblockAt(). It has to be none until a
// block has gone through, and a failed attempt must not leave an address behind.
TEST_F(HuaweiBlockingTest, ABlockNamesTheAddressItsRuleWasMadeFor) {
    SignedIn router;
    EXPECT_EQ(router.driver.blockedAddress(), std::nullopt);
    router.gateway.devices[0].ip = QStringLiteral("--");
    EXPECT_EQ(failureOf(blockPhone(router.driver)), cannotBlock);
    EXPECT_EQ(router.driver.blockedAddress(), std::nullopt);

    router.gateway.devices[0].ip = phoneIP;
    EXPECT_EQ(failureOf(blockPhone(router.driver)), std::nullopt);
    EXPECT_EQ(router.driver.blockedAddress(), phoneIP);
}

// The address the caller records before the change is the one the rule is made for, even when
// the device list changes in between.
TEST_F(HuaweiBlockingTest, TheAddressToBlockIsTheOneTheRuleIsMadeFor) {
    // The steps share one driver on purpose: the address that addressToBlock() finds has to be
    // remembered until the next block().
    SignedIn router;
    router.gateway.devices[1].ip = QStringLiteral("--");
    // Compares the whole error and not just its sentence, so the kind of failure is pinned as
    // well.
    EXPECT_EQ(test::routerFailure(router.driver.addressToBlock(laptopMAC())),
              RouterError::unexpected(cannotBlock));

    EXPECT_EQ(runTask(router.driver.addressToBlock(phoneMAC())), phoneIP);
    // The list now shows .21, but the driver answered .20 a moment ago and the caller may have
    // recorded that. The rule must be made for .20, or a later unblockAt() would look in the wrong
    // place.
    router.gateway.devices[0].ip = QStringLiteral("192.168.1.21");
    EXPECT_EQ(failureOf(blockPhone(router.driver)), std::nullopt);
    EXPECT_EQ(ruleLines(router.gateway), QStringList{"CV Phone 192.168.1.20"});
    EXPECT_EQ(router.driver.blockedAddress(), phoneIP);

    // Used once: the next block looks the device up again.
    EXPECT_EQ(failureOf(blockPhone(router.driver)), std::nullopt);
    EXPECT_EQ(ruleLines(router.gateway),
              (QStringList{"CV Phone 192.168.1.20", "CV Phone 192.168.1.21"}));
}

// A block lifted with the address its rule was made for, when the gateway ignores the deletion.
TEST_F(HuaweiBlockingTest, UnblockAtFailsWhileOurRuleForTheAddressStays) {
    // The device isn't listed and the phone doesn't hold .60, so only the address passed in leads
    // to the rule. The driver has to read the rules again after deleting, because the ignored
    // request gives no other sign of failure.
    SignedIn router;
    router.gateway.devices = {{QStringLiteral("AA:00:00:00:00:20"), phoneIP}};
    const QString away = QStringLiteral("192.168.1.60");
    router.gateway.addRule(blockRule(away, "CV Tablet"));
    router.gateway.ignoreChanges = true;
    EXPECT_EQ(failureOf(router.driver.unblockAt(departedMAC(), away)),
              QStringLiteral("The router still lists a block rule for this device."));
    EXPECT_EQ(ruleLines(router.gateway), QStringList{"CV Tablet 192.168.1.60"});
}

TEST_F(HuaweiBlockingTest, BlockedMACsMapsRulesToTheDevicesHoldingTheirAddresses) {
    // Each script alters one common start: the filter on, with a rule for the phone and one for
    // the laptop.
    struct Case {
        const char* what;
        std::function<void(Gateway&)> script;
        // An empty set means that nothing is blocked, which differs from none. Reporting an empty
        // set when rules are in force but the devices are unknown would show blocked devices as
        // free.
        std::optional<QSet<QString>> blocked;  // none: the reading fails
        // Whether the device list may be asked for. With the filter off, a white list or no rules,
        // the answer is known from the filter page alone and the second request must be spared.
        bool readsDevices;
    };
    const Case cases[] = {
        {"filter off", [](Gateway& g) { g.filterEnabled = false; }, QSet<QString>{}, false},
        {"white list", [](Gateway& g) { g.filterPolicy = QStringLiteral("2"); }, QSet<QString>{},
         false},
        {"no rules", [](Gateway& g) { g.rules.clear(); }, QSet<QString>{}, false},
        {"rules of listed devices", [](Gateway&) {}, QSet<QString>{phoneMAC(), laptopMAC()}, true},
        {"a rule of an unlisted address adds nothing", [](Gateway& g) { g.devices.removeLast(); },
         QSet<QString>{phoneMAC()}, true},
        {"a stale entry beside the holder",
         [](Gateway& g) {
             // Shares the phone's address but is offline, so the rule for .20 must be reported for
             // the phone only.
             g.devices.append({QStringLiteral("aa:00:00:00:00:40"), phoneIP});
             g.devices.last().status = QStringLiteral("Offline");
         },
         QSet<QString>{phoneMAC(), laptopMAC()}, true},
        {"rules in force but an empty device list", [](Gateway& g) { g.devices.clear(); },
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignedIn router;
        router.gateway.filterEnabled = true;
        router.gateway.addRule(blockRule(phoneIP));
        router.gateway.addRule(
            blockRule(QStringLiteral("192.168.1.30"), QStringLiteral("CV Laptop")));
        c.script(router.gateway);

        // Stays none if the reading throws, which is what the row with the empty device list
        // expects. In any other row, a throw fails the comparison below.
        std::optional<QSet<QString>> blocked;
        try {
            blocked = runTask(router.driver.blockedMACs());
        } catch (const RouterError& error) {
            EXPECT_EQ(error.description(),
                      "Couldn't match the router's blocked addresses to its devices.");
        }

        EXPECT_EQ(blocked, c.blocked);
        // The log isn't cleared after the sign-in, so an expected count of 0 also relies on the
        // sign-in not reading the device list.
        EXPECT_EQ(router.gateway.server().requestsTo(Gateway::deviceListPath).size(),
                  c.readsDevices ? 1 : 0);
    }
}

}  // namespace
}  // namespace velmora
