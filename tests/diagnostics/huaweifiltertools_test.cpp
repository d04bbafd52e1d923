/*
 * Runs the IP filter status command and the block test against a fake Huawei gateway on loopback,
 * and compares the printed lines, the changes the gateway applied and the sign-outs. A table case
 * begins with startOver(), which replaces the gateway and clears the lines, then calls addPhone()
 * and its own setup, and then runs the mode. Faults set on the gateway, the onLine hook and a
 * signal place a failure or a foreign rule at a chosen point of the run. Printed lines and applied
 * changes are checked apart, since a failed run still has to put the filter back.
 */
#include "diagnostics/huaweifiltertools.h"

#include "gatewaymodetest.h"
#include "support/fakehuaweigateway.h"

#include <csignal>

namespace velmora::test {

// GatewayModeTest calls protocolBreaches(*router) in startOver() and TearDown(); the argument's
// type depends on the template parameter, so this overload is the one chosen for the Huawei fake.
inline QStringList protocolBreaches(const FakeHuaweiGateway& gateway) {
    return gateway.protocolFaults();
}

namespace {

// The add request is where the signal test interrupts the block; a reset fault on the set path
// makes switching the filter on or off fail.
const QByteArray addPath = "/html/bbsp/ipincoming/add.cgi";
const QByteArray setPath = "/html/bbsp/ipincoming/set.cgi";

// A Huawei mode against the fake Huawei gateway, whose LAN shows one phone.
class HuaweiModeTest : public GatewayModeTest<FakeHuaweiGateway> {
protected:
    // The base SetUp() calls startOver(), which makes a new gateway, so the phone has to be added
    // after it. Tests that call startOver() again add it again for the same reason.
    void SetUp() override {
        GatewayModeTest::SetUp();
        addPhone();
    }
    void addPhone() {
        router->devices = {{QStringLiteral("AA:00:00:00:00:20"), QStringLiteral("192.168.1.%1").arg(20)}};
    }

    // The printer appends to `lines`, so a second run without startOver() in between would return
    // the lines of both.
    QStringList status() {
        runTask(runHuaweiFilterStatusCommand(gatewayServices(), printer()));
        return lines;
    }
    QStringList blockTest() {
        runTask(runHuaweiBlockTest(gatewayServices(), printer()));
        return lines;
    }

    // Nothing printed or logged holds the sign-in, a token or a session id.
    void expectNoSecretsShown() const {
        QStringList secrets;
        // fromLatin1() maps each byte to one character, so the search text is exactly as long as
        // the secret.
        for (const QByteArray& secret : router->issuedSecrets())
            secrets.append(QString::fromLatin1(secret));
        expectNoneShown(secrets);
    }

    QString userRule(const QString& source) {
        FakeHuaweiGateway::Rule rule;
        rule.name = QStringLiteral("Kid tablet");
        rule.sourceStart = source;
        return router->addRule(rule);
    }

    // The argument is the rule's instance number: a fresh gateway gives its first rule 1 and the
    // next one 2, so the dummy is rulePath.arg(1) when no rule was there before it.
    const QString rulePath = QStringLiteral("InternetGatewayDevice.X_HW_Security.IpFilterIn.%1");
    // How a request cut off by a reset connection fails, and a refused sign-in.
    const QString connectionCutOff =
        RouterError::unreachable(QStringLiteral("Recv failure: Connection reset by peer"))
            .description();
    const QString refusedSignIn = RouterError::wrongPassword().description();
    // The rule list as the block test prints it: name, direction, protocol and source, without the
    // path that the status lines end with.
    const QString dummyRule = QStringLiteral("[\"CV test Upstream ALL 192.168.1.250\"]");
};

TEST_F(HuaweiModeTest, StatusPrintsTheFilterAndItsRules) {
    router->filterEnabled = true;
    userRule(QStringLiteral("192.168.1.%1").arg(30));
    FakeHuaweiGateway::Rule range;
    range.name = QStringLiteral("Range");
    range.proto = QStringLiteral("TCP");
    range.sourceStart = QStringLiteral("192.168.1.40");
    range.sourceEnd = QStringLiteral("192.168.1.49");
    router->addRule(range);

    EXPECT_EQ(status(), (QStringList{
                            QStringLiteral("IP filter on, mode 0, rules 2"),
                            QStringLiteral("  rule: Kid tablet Upstream ALL 192.168.1.30 ") + rulePath.arg(1),
                            QStringLiteral("  rule: Range Upstream TCP 192.168.1.40 ") + rulePath.arg(2),
                        }));
    EXPECT_EQ(router->signIns(), 1);
    EXPECT_EQ(router->signOuts(), 1);
    // Has to come before startOver(), which drops the lines and the gateway that knows which
    // secrets it issued.
    expectNoSecretsShown();

    startOver();
    router->filterPolicy = QStringLiteral("2");
    EXPECT_EQ(status(), QStringList{QStringLiteral("IP filter off, mode 2, rules 0")});
    EXPECT_EQ(router->signOuts(), 1);
}

// A reading that fails after the sign-in still has to end the session, while a refused sign-in
// leaves no session to end. Hence one sign-out in the first run and none in the second.
TEST_F(HuaweiModeTest, StatusReportsAFailedReadingAndSignsOut) {
    router->faults.insert(FakeHuaweiGateway::filterPagePath, FakeHuaweiGateway::Fault::reset);
    EXPECT_EQ(status(), QStringList{QStringLiteral("could not read the IP filter: ") + connectionCutOff});
    EXPECT_EQ(router->signOuts(), 1);

    startOver();
    // Changed after startOver(), which had given the gateway the saved password; the mode still
    // sends the saved one and is refused.
    router->password = QStringLiteral("changed-%1").arg(3);
    EXPECT_EQ(status(), QStringList{QStringLiteral("login failed: ") + refusedSignIn});
    EXPECT_EQ(router->signOuts(), 0);
}

// The switch goes back off when the block itself turned it on and no rule is left after the
// unblock. With the filter on from the start, or with a rule left, no second switch request may be
// sent.
TEST_F(HuaweiModeTest, BlockTestRunsTheCycleAndPutsTheSwitchBack) {
    const struct {
        const char* name;
        bool enabled;
        // Adds a rule of the user's while the test runs, after the block.
        bool ruleAddedMeanwhile;
        QStringList lines;
        QStringList applied;
    } cases[] = {
        {"filter off: switched on by the block, off again", false, false,
         {QStringLiteral("before: IP filter off, mode 0, rules 0"),
          QStringLiteral("after block: IP filter on, rules = ") + dummyRule,
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: IP filter off, mode 0, rules 0")},
         {QStringLiteral("add CV test 192.168.1.250"), QStringLiteral("set on"), QStringLiteral("del ") + rulePath.arg(1),
          QStringLiteral("set off")}},
        {"filter on: no switch", true, false,
         {QStringLiteral("before: IP filter on, mode 0, rules 0"),
          QStringLiteral("after block: IP filter on, rules = ") + dummyRule,
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: IP filter on, mode 0, rules 0")},
         {QStringLiteral("add CV test 192.168.1.250"), QStringLiteral("del ") + rulePath.arg(1)}},
        {"a rule left after the unblock: no switch", false, true,
         {QStringLiteral("before: IP filter off, mode 0, rules 0"),
          QStringLiteral("after block: IP filter on, rules = ") + dummyRule,
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 1"),
          QStringLiteral("restored: IP filter on, mode 0, rules 1")},
         {QStringLiteral("add CV test 192.168.1.250"), QStringLiteral("set on"), QStringLiteral("del ") + rulePath.arg(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        addPhone();
        router->filterEnabled = c.enabled;
        if (c.ruleAddedMeanwhile) {
            // This line is printed between the block and the unblock, so the user's rule joins the
            // dummy's. After the dummy is deleted one rule remains, "after unblock: rules 1", and
            // the filter stays on.
            onLine = [this](const QString& line) {
                if (line.startsWith(QStringLiteral("blocked list contains dummy:")))
                    userRule(QStringLiteral("192.168.1.30"));
            };
        }
        EXPECT_EQ(blockTest(), c.lines);
        EXPECT_EQ(router->appliedChanges(), c.applied);
        EXPECT_EQ(router->signIns(), 1);
        EXPECT_EQ(router->signOuts(), 1);
    }
    expectNoSecretsShown();
}

// The device list is consulted before the filter: an address in use ends the run with no filter
// reading, while a rule or another mode ends it after exactly one.
TEST_F(HuaweiModeTest, BlockTestTouchesNothingUnlessTheFilterIsEmptyAndTheAddressFree) {
    const QString abortFilter =
        QStringLiteral("ABORT: the IP filter isn't in its empty black-list state; not touching it");
    const struct {
        const char* name;
        // Called after startOver() and addPhone(). It reaches the gateway through `this`, so it
        // changes the fresh one and not the one that stood when the table was built.
        std::function<void()> gateway;
        QStringList lines;
        int filterReadings;
    } cases[] = {
        {"a device uses the address",
         [this] {
             // Appended, so the phone stays in the list beside the device that has the dummy's
             // address.
             router->devices.append({QStringLiteral("AA:00:00:00:00:21"), QStringLiteral("192.168.1.250")});
         },
         {QStringLiteral("ABORT: a real device uses 192.168.1.250")}, 0},
        {"a rule of the user's", [this] { userRule(QStringLiteral("192.168.1.30")); },
         {QStringLiteral("before: IP filter off, mode 0, rules 1"), abortFilter}, 1},
        {"a white-list filter", [this] { router->filterPolicy = QStringLiteral("1"); },
         {QStringLiteral("before: IP filter off, mode 1, rules 0"), abortFilter}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        addPhone();
        c.gateway();
        EXPECT_EQ(blockTest(), c.lines);
        EXPECT_EQ(router->appliedChanges(), QStringList{});
        EXPECT_EQ(router->server().requestsTo(FakeHuaweiGateway::filterPagePath).size(), c.filterReadings);
        EXPECT_EQ(router->signOuts(), 1);
    }
}

// After the FAILED line the mode undoes what it changed itself, and prints a cleanup line when it
// could read the filter. The session is signed out in each case.
TEST_F(HuaweiModeTest, AFailureLeadsToASilentCleanUp) {
    const QString dummyPath = rulePath.arg(1);
    const QString failed = QStringLiteral("FAILED: ") + connectionCutOff;
    const struct {
        const char* name;
        std::function<void()> gateway;
        QStringList lines;
        QStringList applied;
    } cases[] = {
        {"the switch-on fails: the rule is removed again",
         [this] { router->faults.insert(setPath, FakeHuaweiGateway::Fault::reset); },
         {QStringLiteral("before: IP filter off, mode 0, rules 0"), failed,
          QStringLiteral("cleanup: IP filter off, rules 0")},
         {QStringLiteral("add CV test 192.168.1.250"), QStringLiteral("del ") + dummyPath}},
        {"the switch back fails once: the clean-up puts it back",
         [this] {
             // The fault begins after the unblock, so "set on" has already gone through and the
             // switch back is the request that is cut off. It ends with the FAILED line, before
             // the clean-up sends its own "set off".
             onLine = [this](const QString& line) {
                 if (line == QStringLiteral("after unblock: rules 0"))
                     router->faults.insert(setPath, FakeHuaweiGateway::Fault::reset);
                 if (line.startsWith(QStringLiteral("FAILED:")))
                     router->faults.clear();
             };
         },
         {QStringLiteral("before: IP filter off, mode 0, rules 0"),
          QStringLiteral("after block: IP filter on, rules = ") + dummyRule,
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"), failed,
          QStringLiteral("cleanup: IP filter off, rules 0")},
         {QStringLiteral("add CV test 192.168.1.250"), QStringLiteral("set on"), QStringLiteral("del ") + dummyPath,
          QStringLiteral("set off")}},
        {"the device list fails: a rule of the user's for the address stays",
         [this] {
             router->filterEnabled = true;
             // The user's rule has the dummy's very address. The run fails before it adds
             // anything, so the clean-up must leave this rule alone: one rule left and no applied
             // change.
             userRule(QStringLiteral("192.168.1.250"));
             router->faults.insert(FakeHuaweiGateway::deviceListPath, FakeHuaweiGateway::Fault::reset);
         },
         {failed, QStringLiteral("cleanup: IP filter on, rules 1")},
         {}},
        {"the first reading fails: nothing is changed and nothing read",
         [this] {
             userRule(QStringLiteral("192.168.1.250"));
             // The fault stays for the whole run, so the clean-up can't read the filter either and
             // no cleanup line is expected.
             router->faults.insert(FakeHuaweiGateway::filterPagePath, FakeHuaweiGateway::Fault::reset);
         },
         {failed},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        addPhone();
        c.gateway();
        EXPECT_EQ(blockTest(), c.lines);
        EXPECT_EQ(router->appliedChanges(), c.applied);
        EXPECT_EQ(router->signOuts(), 1);
    }
}

// SIGTERM while the block test runs: the request it arrives at is answered, then the failure
// path puts the filter back; from the unblock on, the run's own steps do.
TEST_F(HuaweiModeTest, ASignalLeadsToTheWayBack) {
    const QString interrupted = QStringLiteral("FAILED: Interrupted by SIGTERM.");
    const QString before = QStringLiteral("before: IP filter off, mode 0, rules 0");
    const struct {
        const char* name;
        // The signal is raised when a request for this path arrives. For the add request the block
        // still completes, so "set on" is applied before the clean-up sends "del" and "set off".
        QByteArray path;
        QStringList lines;
        QStringList applied;
    } cases[] = {
        {"during the block", addPath,
         {before, interrupted, QStringLiteral("cleanup: IP filter off, rules 0")},
         {QStringLiteral("add CV test 192.168.1.250"), QStringLiteral("set on"),
          QStringLiteral("del ") + rulePath.arg(1), QStringLiteral("set off")}},
        {"during the device list: nothing changed", FakeHuaweiGateway::deviceListPath,
         {interrupted, QStringLiteral("cleanup: IP filter off, rules 0")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        addPhone();
        // The server's observer keeps the predicate until the gateway is replaced, which is after
        // this iteration's variables are gone, so the predicate holds its own copy of the path.
        const QByteArray path = c.path;
        const auto at = [path](const HttpRequest& request) { return request.path == path; };
        runTask(runHuaweiBlockTest(interruptedServices(at, SIGTERM), printer()));

        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(router->appliedChanges(), c.applied);
        EXPECT_TRUE(router->rules.isEmpty());
        EXPECT_FALSE(router->filterEnabled);
        EXPECT_EQ(router->signOuts(), 1);
        // The observer expects the guard to be on when the request arrives; here it must have been
        // released by the end of the run.
        EXPECT_FALSE(interruption->isGuarded());
    }
}

// The device list is the block test's first reading after the sign-in, so no request for it shows
// that the run stopped at the refusal.
TEST_F(HuaweiModeTest, BlockTestWithARefusedSignInStopsWithoutASignOut) {
    router->password = QStringLiteral("changed-%1").arg(4);
    EXPECT_EQ(blockTest(), QStringList{QStringLiteral("login failed: ") + refusedSignIn});
    EXPECT_EQ(router->signOuts(), 0);
    EXPECT_TRUE(router->server().requestsTo(FakeHuaweiGateway::deviceListPath).isEmpty());
}

}  // namespace
}  // namespace velmora::test
