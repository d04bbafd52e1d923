/*
 * Runs the router name test against the fake ZTE gateway and checks the printed lines, the MAC
 * filter's end state and the sign-out. The mode signs in, blocks and unblocks a test device once
 * under each sample name, then decides from the state it read at the start and the rules that
 * remain whether to switch the filter off, and prints a final line. Tests shape a run by changing
 * the fake gateway beforehand, or midway through the onLine hook, which is called as lines are
 * printed. The fixture keeps the printed lines, so a test that runs the mode repeatedly calls
 * startOver() before each run.
 */
#include "diagnostics/routernametest.h"

#include "gatewaymodetest.h"

#include <csignal>

namespace velmora::test {
namespace {

class RouterNameTestTest : public ZTEModeTest {
protected:
    QStringList run() {
        runTask(runRouterNameTest(gatewayServices(), printer()));
        return lines;
    }

    // In the order the samples are tried; other tests pick entries by index. The spaces after OK
    // make the names line up with those after FAIL.
    const QStringList allAccepted = {
        QStringLiteral("OK    \"CV test\""), QStringLiteral("OK    \"CV Unknown\""),
        QStringLiteral("OK    \"CV Galaxy-\""), QStringLiteral("OK    \"CV B12-liv\"")};
    const QString otherMAC = QStringLiteral("aa:00:00:00:00:%1").arg(40);
};

// The filter goes off at the end if it was off at the start, or if no rules are left. It stays on
// if another device's rule depends on it, or if the starting state is unknown.
TEST_F(RouterNameTestTest, TriesEveryNameAndPutsTheSwitchBack) {
    const QString other = otherMAC;
    const struct {
        const char* name;
        std::function<void(FakeZTEGateway&)> gateway;
        QString finalLine;
        // The filter's switch and target come first in this text, so a changed target is caught as
        // well as a changed switch.
        QString endState;
    } cases[] = {
        {"filter on, no rules: off at the end", [](FakeZTEGateway&) {},
         QStringLiteral("final: MAC filter off, rules 0"), QStringLiteral("off Discard IGD.FWBASE1 1 Permit")},
        {"filter on with another device's rule: left on",
         [&](FakeZTEGateway& gateway) { gateway.addRule(QStringLiteral("Kid tablet"), QStringLiteral("Route"), other); },
         QStringLiteral("final: MAC filter on, rules 1"), QStringLiteral("on Discard IGD.FWBASE1 1 Permit")},
        {"filter off with another device's rule: off again",
         [&](FakeZTEGateway& gateway) {
             // The filter starts off with the target Permit, and both must be back after the
             // blocks have used the filter.
             gateway.macFilterEnabled = false;
             gateway.macFilterTarget = QStringLiteral("Permit");
             gateway.addRule(QStringLiteral("Kid tablet"), QStringLiteral("Route"), other);
         },
         QStringLiteral("final: MAC filter off, rules 1"), QStringLiteral("off Permit IGD.FWBASE1 1 Permit")},
        {"settings unreadable at the start: the switch is left as the blocks left it",
         [](FakeZTEGateway& gateway) {
             gateway.macFilterEnabled = false;
             // Just the first read fails. The filter was off, but the mode can't know that, so it
             // leaves it on; the final read works again and reports "on".
             gateway.unreadableSettingsReads = 1;
         },
         QStringLiteral("final: MAC filter on, rules 0"), QStringLiteral("on Discard IGD.FWBASE1 1 Permit")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the case's setup, which has to apply to the gateway this run will use.
        startOver();
        c.gateway(*router);
        EXPECT_EQ(run(), allAccepted + QStringList{c.finalLine});
        EXPECT_EQ(filterState(), c.endState);
        // Rules for the test device's address must be gone, while the tablet's rule under otherMAC
        // may stay.
        EXPECT_EQ(gatewayRules().filter(QStringLiteral("02:00:00:00:00:01")), QStringList{});
        EXPECT_EQ(router->signIns(), 1);
        EXPECT_EQ(router->signOuts(), 1);
    }
    expectNoSecretsShown();
}

TEST_F(RouterNameTestTest, MarksEachSampleInTheRouterLogRightBeforeItsRequests) {
    run();
    const QStringList logLines = routerLogText().split(u'\n', Qt::SkipEmptyParts);
    // One below the first valid index, so a marker on the very first log line still counts as
    // later.
    qsizetype previous = -1;
    for (const QString& sample : nameTestSamples()) {
        SCOPED_TRACE(sample.toStdString());
        const QString marker = QStringLiteral("  [http] name test: ") + sample;
        // Log lines carry text before the marker, so only their end is compared. The search starts
        // from the top each time; the growing index proves the order of the samples.
        const auto at = std::find_if(logLines.begin(), logLines.end(),
                                     [&](const QString& line) { return line.endsWith(marker); });
        ASSERT_NE(at, logLines.end());
        const qsizetype index = at - logLines.begin();
        EXPECT_GT(index, previous);
        previous = index;
        // The block's first request: a fresh page token.
        ASSERT_LT(index + 1, logLines.size());
        EXPECT_TRUE(logLines[index + 1].contains(QStringLiteral("GET /?_type=menuView&_tag=filterCriteria")))
            << logLines[index + 1].toStdString();
    }
}

// The third name is refused, and the fourth must still be tried. A refusal leaves no rule behind,
// so the final line matches that of a run without failures.
TEST_F(RouterNameTestTest, ARefusedNameIsReportedAndTheNextOneTried) {
    router->refusedRuleName = QStringLiteral("CV Galaxy-");
    EXPECT_EQ(run(), (QStringList{allAccepted[0], allAccepted[1],
                                  QStringLiteral("FAIL  \"CV Galaxy-\": The router refused the change "
                                                 "(ParameterError, OBJ_MACFILTER_ID.Name)."),
                                  allAccepted[3], QStringLiteral("final: MAC filter off, rules 0")}));
    EXPECT_EQ(router->rules.size(), 0);
}

TEST_F(RouterNameTestTest, FailedFinalReadsShowOffAndMinusOne) {
    // The last sample's OK line is the trigger, so all blocks have succeeded before the reads
    // start to fail.
    onLine = [this](const QString& line) {
        if (line == QStringLiteral("OK    \"CV B12-liv\"")) {
            router->htmlRuleFeed = true;
            router->unreadableSettingsReads = 1;
        }
    };
    // "off" and -1 are what the line shows for values that couldn't be read, not the gateway's
    // real state: the filter is still on.
    EXPECT_EQ(run(), allAccepted + QStringList{QStringLiteral("final: MAC filter off, rules -1")});
    // The switch could not be judged without the rules: left on.
    EXPECT_TRUE(router->macFilterEnabled);
    EXPECT_EQ(router->signOuts(), 1);
}

// SIGINT during a sample lets that sample finish, unblock included, skips the others and puts
// the switch back; before any sample, nothing is touched.
TEST_F(RouterNameTestTest, ASignalEndsTheSamplesAndPutsTheSwitchBack) {
    const QString stopped = QStringLiteral("stopped: Interrupted by SIGINT.");
    const struct {
        const char* name;
        // The sample line after which the signal comes; none: during the sign-in.
        std::optional<QString> after;
        QStringList lines;
        QString endState;
    } cases[] = {
        {"during the sign-in", std::nullopt,
         {stopped, QStringLiteral("final: MAC filter on, rules 0")},
         QStringLiteral("on Discard IGD.FWBASE1 1 Permit")},
        {"during the second sample", allAccepted[0],
         {allAccepted[0], allAccepted[1], stopped, QStringLiteral("final: MAC filter off, rules 0")},
         QStringLiteral("off Discard IGD.FWBASE1 1 Permit")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        // Without a sample line to wait for, the condition holds from the start and the sign-in
        // check below picks the moment.
        bool sampleStarted = !c.after;
        // Once true it stays true, whatever is printed later. An empty optional equals no line.
        onLine = [&](const QString& line) { sampleStarted = sampleStarted || line == c.after; };
        const auto at = [&](const HttpRequest& request) {
            // With a sample line given, the first request after it already qualifies. That request
            // belongs to the second sample, which is why two OK lines are expected.
            return sampleStarted && (c.after || FakeZTEGateway::isSignIn(request));
        };
        runTask(runRouterNameTest(interruptedServices(at, SIGINT), printer()));

        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(filterState(), c.endState);
        EXPECT_EQ(gatewayRules(), QStringList{});
        // The session was opened even when the signal came during the sign-in, so it must be
        // closed in both cases.
        EXPECT_EQ(router->signOuts(), 1);
        // The guard against signals must be released by the time the mode returns.
        EXPECT_FALSE(interruption->isGuarded());
    }
}

TEST_F(RouterNameTestTest, AFailedSignInStopsWithoutASignOut) {
    // Changes the password on the gateway's side, so the saved one no longer fits.
    router->password = QStringLiteral("changed-%1").arg(2);
    EXPECT_EQ(run(), QStringList{QStringLiteral("login failed: ") +
                                 RouterError::wrongPassword(QStringLiteral("The user name or password is wrong."))
                                     .description()});
    // No filter page may be requested without a session, and there is none to sign out of.
    EXPECT_EQ(targets().filter(QStringLiteral("filterCriteria")), QStringList{});
    EXPECT_EQ(router->signOuts(), 0);
}

}  // namespace
}  // namespace velmora::test
