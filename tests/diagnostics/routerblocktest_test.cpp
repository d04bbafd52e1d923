/*
 * Checks how the pre-session gap is read, printed and turned into a wait, and then runs the whole
 * block test against a fake ZTE gateway on loopback. Environment variables steer the mode, so a
 * case sets up a fresh gateway and a cleared environment before it runs. It is then judged by the
 * printed lines, the change posts that arrived and the filter and rules left behind. Waiting goes
 * through a manual clock, so a test that expects a wait has to advance the clock itself before the
 * mode can finish.
 */
#include "diagnostics/routerblocktest.h"

#include "gatewaymodetest.h"

#include <QtTest/QTest>

#include <array>
#include <csignal>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The limit is what fits a signed 32-bit count of milliseconds: 2147483.647 s is 2147483647 ms and
// is accepted, 2147483.648 s is one more and is not. Surrounding spaces, a unit, a decimal comma,
// infinities and NaN give no gap, while a negative number is still a number.
TEST(PresessionGap, ReadsTheWholeValueAsANumberTheClockCanWait) {
    const struct {
        // No value stands for an unset variable and "" for one set to empty text; neither gives a
        // gap.
        std::optional<QByteArray> value;
        std::optional<double> gap;
    } cases[] = {
        {"5", 5.0},           {"0.25", 0.25},         {"+2", 2.0},          {"-1", -1.0},
        {"1e1", 10.0},        {"2147483.647", 2147483.647},
        {std::nullopt, {}},   {"", {}},               {"5s", {}},           {" 5", {}},
        {"5 ", {}},           {"5,5", {}},            {"inf", {}},          {"-inf", {}},
        {"nan", {}},          {"1e999", {}},          {"1e300", {}},        {"2147483.648", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)").toStdString());
        EXPECT_EQ(presessionGap(c.value), c.gap);
    }
}

// A whole number keeps one decimal, so 5 prints as "5.0", and a very small one turns to an
// exponent with at least two digits, "1e-05".
TEST(PresessionGap, PrintsTheShortestTextWithAFraction) {
    const struct {
        double gap;
        const char* text;
        // The wait in whole milliseconds, never below zero: -1 s gives 0 ms, and 0.00001 s is a
        // hundredth of a millisecond and gives 0 ms as well.
        std::chrono::milliseconds wait;
    } cases[] = {
        {5, "5.0", 5000ms},          {0.25, "0.25", 250ms}, {0, "0.0", 0ms},
        {-1, "-1.0", 0ms},           {0.1, "0.1", 100ms},   {100000, "100000.0", 100000000ms},
        {123.456, "123.456", 123456ms}, {0.00001, "1e-05", 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(presessionGapText(c.gap), QString::fromLatin1(c.text));
        EXPECT_EQ(presessionWait(c.gap), c.wait);
    }
}

// What a run finds on the gateway, with which environment, and what it must leave behind.
struct BlockTestCase {
    const char* name;
    // May be empty, which leaves the gateway as startOver() made it: filter on, mode Discard, no
    // rules.
    std::function<void(FakeZTEGateway&)> gateway;
    // The keys are pointers, so the map orders them by address and not by text; runCase() just
    // walks through it. An empty value still sets the variable, and that is enough for
    // CV_SKIP_BEFORE and CV_KEEP_ON to take effect.
    QMap<const char*, QByteArray> environment;
    QStringList lines;
    // In the form of filterState(). The URL filter's "1 Permit" at the end must come through
    // unchanged, although a switch post carries those fields too.
    QString endState;
    // In the form of changes(): the posts that arrived, in order, including those the gateway
    // refused.
    QStringList changes;
};

class RouterBlockTestTest : public ZTEModeTest {
protected:
    // The environment belongs to the whole process, so a value from the shell or an earlier test
    // would change the run. It is cleared before and after each test.
    void SetUp() override {
        ZTEModeTest::SetUp();
        clearEnvironment();
    }
    void TearDown() override {
        clearEnvironment();
        ZTEModeTest::TearDown();
    }
    static void clearEnvironment() {
        // Has to name each variable that a test here sets, or its value would leak into the next
        // case.
        for (const char* name : {"CV_PRESESSION_GAP", "CV_SKIP_BEFORE", "CV_NAME", "CV_KEEP_ON"})
            qunsetenv(name);
    }

    // Hands out the task instead of waiting for it, so that a test can move the clock while the
    // mode sleeps. run() is for runs that need no such help.
    QCoro::Task<> start(bool routerAnswers = true) {
        return runRouterBlockTest(gatewayServices(routerAnswers), clock, printer());
    }
    QStringList run(bool routerAnswers = true) {
        runTask(start(routerAnswers));
        return lines;
    }

    // One run of a table on a fresh gateway: its lines, the filter and the rules it leaves, and
    // the changes it sent. The dummy's rule never stays.
    void runCase(const BlockTestCase& c) {
        // The reset comes before the case's own environment and gateway setup, which it would
        // otherwise wipe out.
        startOver();
        clearEnvironment();
        for (auto it = c.environment.cbegin(); it != c.environment.cend(); ++it)
            qputenv(it.key(), it.value());
        if (c.gateway)
            c.gateway(*router);

        EXPECT_EQ(run(), c.lines);
        EXPECT_EQ(filterState(), c.endState);
        EXPECT_EQ(changes(), c.changes);
        // Searched by the dummy's MAC address and not by name, because CV_NAME changes the name.
        EXPECT_EQ(gatewayRules().filter(QStringLiteral("02:00:00:00:00:01")), QStringList{});
        // Signed out exactly when signed in.
        EXPECT_EQ(router->signOuts(), router->signIns());
    }

    // The argument is the rule's instance number: 1 on an empty gateway, 2 when another rule
    // already holds 1.
    const QString dummyRule = QStringLiteral("\"CV test 02:00:00:00:00:01 Route id=IGD.FWMAC%1\"");
    const QString otherMAC = QStringLiteral("aa:00:00:00:00:%1").arg(40);
};

// At the end the filter goes off when no rule is left, even if it was on before, or when the first
// reading found it off. It stays on when another rule is left and the filter was on or its earlier
// state was never read, and when CV_KEEP_ON is set.
TEST_F(RouterBlockTestTest, RunsTheCycleAndPutsTheSwitchBack) {
    const QString switchOn = QStringLiteral("switch on Discard IGD.FWBASE1 1 Permit");
    const QString switchOff = QStringLiteral("switch off Discard IGD.FWBASE1 1 Permit");
    const QString addDummy = QStringLiteral("add CV test 02:00:00:00:00:01");
    // A local copy lets withOtherRule capture just the address instead of `this`.
    const QString other = otherMAC;
    const auto filterOff = [](FakeZTEGateway& gateway) { gateway.macFilterEnabled = false; };
    const auto withOtherRule = [other](FakeZTEGateway& gateway) {
        gateway.addRule(QStringLiteral("Kid tablet"), QStringLiteral("Route"), other);
    };
    // Takes rules that are already quoted: two of them give after block: rules = ["...", "..."].
    const auto afterBlock = [](const QStringList& rules) {
        return QStringLiteral("after block: rules = [") + rules.join(QStringLiteral(", ")) + u']';
    };
    const QString otherRule = QStringLiteral("\"Kid tablet %1 Route id=IGD.FWMAC1\"").arg(other);
    // The name case also shows that CV_NAME is filtered: "my_tv" reaches the gateway as "CV mytv",
    // with the underscore dropped.
    const BlockTestCase cases[] = {
        {"filter on: off again once no rule is left", {}, {},
         {QStringLiteral("before: MAC filter on, mode Discard, rules 0"), afterBlock({dummyRule.arg(1)}),
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: MAC filter off, mode Discard")},
         QStringLiteral("off Discard IGD.FWBASE1 1 Permit"),
         {addDummy, QStringLiteral("delete IGD.FWMAC1"), switchOff}},
        {"filter off: switched on for the block and off again", filterOff, {},
         {QStringLiteral("before: MAC filter off, mode Discard, rules 0"), afterBlock({dummyRule.arg(1)}),
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: MAC filter off, mode Discard")},
         QStringLiteral("off Discard IGD.FWBASE1 1 Permit"),
         {switchOn, addDummy, QStringLiteral("delete IGD.FWMAC1"), switchOff}},
        {"filter off in allow-list mode: its mode comes back with the switch",
         [](FakeZTEGateway& gateway) {
             gateway.macFilterEnabled = false;
             // The block needs Discard and posts it with "switch on"; the way back has to post the
             // Permit from the first reading, or the user's mode would be lost.
             gateway.macFilterTarget = QStringLiteral("Permit");
         },
         {},
         {QStringLiteral("before: MAC filter off, mode Permit, rules 0"), afterBlock({dummyRule.arg(1)}),
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: MAC filter off, mode Permit")},
         QStringLiteral("off Permit IGD.FWBASE1 1 Permit"),
         {switchOn, addDummy, QStringLiteral("delete IGD.FWMAC1"),
          QStringLiteral("switch off Permit IGD.FWBASE1 1 Permit")}},
        {"filter off with another device's rule: off again all the same",
         [&](FakeZTEGateway& gateway) {
             filterOff(gateway);
             // Added before the run, so it gets IGD.FWMAC1 and the dummy IGD.FWMAC2; the delete
             // must name the second.
             withOtherRule(gateway);
         },
         {},
         {QStringLiteral("before: MAC filter off, mode Discard, rules 1"),
          afterBlock({otherRule, dummyRule.arg(2)}), QStringLiteral("blocked list contains dummy: true"),
          QStringLiteral("after unblock: rules 1"), QStringLiteral("restored: MAC filter off, mode Discard")},
         QStringLiteral("off Discard IGD.FWBASE1 1 Permit"),
         {switchOn, addDummy, QStringLiteral("delete IGD.FWMAC2"), switchOff}},
        {"filter on with another device's rule: left on", withOtherRule, {},
         {QStringLiteral("before: MAC filter on, mode Discard, rules 1"),
          afterBlock({otherRule, dummyRule.arg(2)}), QStringLiteral("blocked list contains dummy: true"),
          QStringLiteral("after unblock: rules 1"), QStringLiteral("restored: MAC filter on, mode Discard")},
         QStringLiteral("on Discard IGD.FWBASE1 1 Permit"),
         {addDummy, QStringLiteral("delete IGD.FWMAC2")}},
        {"nothing read before: the router's own settings are written back", {}, {{"CV_SKIP_BEFORE", ""}},
         {QStringLiteral("(no reads before block)"), afterBlock({dummyRule.arg(1)}),
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: MAC filter off, mode Discard")},
         QStringLiteral("off Discard IGD.FWBASE1 1 Permit"),
         {addDummy, QStringLiteral("delete IGD.FWMAC1"), switchOff}},
        {"nothing read before, filter off, another rule: left on",
         [&](FakeZTEGateway& gateway) {
             // Without the first reading the run can't tell that the filter was off, so the rule
             // that is left decides and the filter stays on.
             filterOff(gateway);
             withOtherRule(gateway);
         },
         {{"CV_SKIP_BEFORE", "1"}},
         {QStringLiteral("(no reads before block)"), afterBlock({otherRule, dummyRule.arg(2)}),
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 1"),
          QStringLiteral("restored: MAC filter on, mode Discard")},
         QStringLiteral("on Discard IGD.FWBASE1 1 Permit"),
         {switchOn, addDummy, QStringLiteral("delete IGD.FWMAC2")}},
        {"kept on, with a name of the user's", filterOff, {{"CV_KEEP_ON", ""}, {"CV_NAME", "my_tv"}},
         {QStringLiteral("before: MAC filter off, mode Discard, rules 0"),
          afterBlock({QStringLiteral("\"CV mytv 02:00:00:00:00:01 Route id=IGD.FWMAC1\"")}),
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: MAC filter on, mode Discard")},
         QStringLiteral("on Discard IGD.FWBASE1 1 Permit"),
         {switchOn, QStringLiteral("add CV mytv 02:00:00:00:00:01"), QStringLiteral("delete IGD.FWMAC1")}},
    };

    for (const BlockTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c);
        // The whole cycle shares one session. This isn't part of runCase(), which also serves a
        // case whose sign-in is refused.
        EXPECT_EQ(router->signIns(), 1);
    }
    expectNoSecretsShown();
}

// After a failure the mode deletes its rule if it got that far and then decides about the switch.
// It does so with the settings and rules it can read at that moment, and with none of the normal
// run's lines.
TEST_F(RouterBlockTestTest, AFailureLeadsToASilentCleanUp) {
    const QString other = otherMAC;
    const QString whiteList = QStringLiteral(
        "The router's MAC filter is set to \"White List\" mode. Velmora won't change it; switch it to "
        "Black List on the router to block devices from here.");
    const QString refused =
        QStringLiteral("The router refused the change (ParameterError, OBJ_MACFILTER_ID.Name).");
    // The refusal goes by rule name, so the add post still arrives and is listed in changes(), but
    // no rule is stored.
    const auto refuseTheDummy = [](FakeZTEGateway& gateway) { gateway.refusedRuleName = QStringLiteral("CV test"); };
    // Expected when the clean-up switched the filter off and no rule is left. With another rule
    // left, or with the switch-off refused, the output ends at the FAILED line.
    const QString cleanedUp = QStringLiteral("cleanup: MAC filter switched off, no rules left");
    const BlockTestCase cases[] = {
        {"the sign-in fails", [](FakeZTEGateway& gateway) { gateway.password = QStringLiteral("changed"); }, {},
         {QStringLiteral("FAILED: ") +
          RouterError::wrongPassword(QStringLiteral("The user name or password is wrong.")).description()},
         QStringLiteral("on Discard IGD.FWBASE1 1 Permit"), {}},
        {"an allow-list filter that is on: off once no rule is left",
         [](FakeZTEGateway& gateway) { gateway.macFilterTarget = QStringLiteral("Permit"); }, {},
         {QStringLiteral("before: MAC filter on, mode Permit, rules 0"), QStringLiteral("FAILED: ") + whiteList,
          cleanedUp},
         QStringLiteral("off Permit IGD.FWBASE1 1 Permit"),
         {QStringLiteral("switch off Permit IGD.FWBASE1 1 Permit")}},
        {"the rule is refused on a filter that was off: off again with the settings read now",
         [&](FakeZTEGateway& gateway) {
             gateway.macFilterEnabled = false;
             // The block has already posted Discard when the rule is refused. The clean-up writes
             // back the settings it reads then, so the filter ends as "off Discard", while the
             // normal run above returns to Permit.
             gateway.macFilterTarget = QStringLiteral("Permit");
             refuseTheDummy(gateway);
         },
         {},
         {QStringLiteral("before: MAC filter off, mode Permit, rules 0"), QStringLiteral("FAILED: ") + refused,
          cleanedUp},
         QStringLiteral("off Discard IGD.FWBASE1 1 Permit"),
         {QStringLiteral("switch on Discard IGD.FWBASE1 1 Permit"), QStringLiteral("add CV test 02:00:00:00:00:01"),
          QStringLiteral("switch off Discard IGD.FWBASE1 1 Permit")}},
        {"the rule is refused on a filter that was off, another rule left: off all the same",
         [&](FakeZTEGateway& gateway) {
             gateway.macFilterEnabled = false;
             // The other rule doesn't keep the filter on here, because the block had switched it
             // on itself; it just keeps the cleanup line from being printed.
             gateway.addRule(QStringLiteral("Kid tablet"), QStringLiteral("Route"), other);
             refuseTheDummy(gateway);
         },
         {},
         {QStringLiteral("before: MAC filter off, mode Discard, rules 1"), QStringLiteral("FAILED: ") + refused},
         QStringLiteral("off Discard IGD.FWBASE1 1 Permit"),
         {QStringLiteral("switch on Discard IGD.FWBASE1 1 Permit"), QStringLiteral("add CV test 02:00:00:00:00:01"),
          QStringLiteral("switch off Discard IGD.FWBASE1 1 Permit")}},
        {"kept on: a rule left keeps the switch as it is",
         [&](FakeZTEGateway& gateway) {
             // Same start as the case before, but with CV_KEEP_ON the remaining rule leaves the
             // switch on, so no switch-off is posted.
             gateway.macFilterEnabled = false;
             gateway.addRule(QStringLiteral("Kid tablet"), QStringLiteral("Route"), other);
             refuseTheDummy(gateway);
         },
         {{"CV_KEEP_ON", ""}},
         {QStringLiteral("before: MAC filter off, mode Discard, rules 1"), QStringLiteral("FAILED: ") + refused},
         QStringLiteral("on Discard IGD.FWBASE1 1 Permit"),
         {QStringLiteral("switch on Discard IGD.FWBASE1 1 Permit"), QStringLiteral("add CV test 02:00:00:00:00:01")}},
        {"the rule feed is an error page: rules left unknown keep the switch on",
         [&](FakeZTEGateway& gateway) {
             gateway.addRule(QStringLiteral("Kid tablet"), QStringLiteral("Route"), other);
             // The rules can't be read before the block or in the clean-up. Unknown rules count as
             // a reason to leave the switch alone, so nothing is posted and there is no "before"
             // line either.
             gateway.ruleFeedReply = HttpResponse::text("<html><body><h1>500</h1></body></html>", 500);
         },
         {},
         {QStringLiteral("FAILED: Couldn't read the router's MAC filter rules.")},
         QStringLiteral("on Discard IGD.FWBASE1 1 Permit"),
         {}},
        {"the switch-off fails: no clean-up line",
         [&](FakeZTEGateway& gateway) {
             refuseTheDummy(gateway);
             // The clean-up's switch-off arrives and shows up in the changes, but the gateway
             // refuses it, so the end state is still on.
             gateway.refusesSettingsChanges = true;
         },
         {},
         {QStringLiteral("before: MAC filter on, mode Discard, rules 0"), QStringLiteral("FAILED: ") + refused},
         QStringLiteral("on Discard IGD.FWBASE1 1 Permit"),
         {QStringLiteral("add CV test 02:00:00:00:00:01"), QStringLiteral("switch off Discard IGD.FWBASE1 1 Permit")}},
    };

    for (const BlockTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c);
    }
}

// This and deletesARule() are plain functions so that the table below can hold them as pointers;
// "Apply" and "Delete" tell the two kinds of rule post apart.
bool addsARule(const HttpRequest& request) {
    return FakeZTEGateway::isRuleChange(request, QStringLiteral("Apply"));
}
bool deletesARule(const HttpRequest& request) {
    return FakeZTEGateway::isRuleChange(request, QStringLiteral("Delete"));
}

// SIGINT while the test is under way: the request it arrives at is answered, then the test goes
// its own way back instead of on, and the router is left as an uninterrupted run leaves it.
TEST_F(RouterBlockTestTest, ASignalLeadsToTheWayBack) {
    const QString before = QStringLiteral("before: MAC filter on, mode Discard, rules 0");
    const QString interrupted = QStringLiteral("FAILED: Interrupted by SIGINT.");
    const QString switchOff = QStringLiteral("switch off Discard IGD.FWBASE1 1 Permit");
    const QString addDummy = QStringLiteral("add CV test 02:00:00:00:00:01");
    const QString deleteDummy = QStringLiteral("delete IGD.FWMAC1");
    const struct {
        const char* name;
        // Picks the request at which the signal is raised. At the add, the filter is already on,
        // so the way back is a delete and a switch-off. At the delete, the run's own steps finish
        // the job and no FAILED line appears.
        bool (*at)(const HttpRequest&);
        QStringList lines;
        QStringList changes;
    } cases[] = {
        {"during the sign-in: nothing was changed, nothing is", &FakeZTEGateway::isSignIn, {interrupted}, {}},
        {"during the block", &addsARule,
         {before, interrupted, QStringLiteral("cleanup: MAC filter switched off, no rules left")},
         {addDummy, deleteDummy, switchOff}},
        {"during the unblock: the run's own steps put the switch back", &deletesARule,
         {before, QStringLiteral("after block: rules = [") + dummyRule.arg(1) + u']',
          QStringLiteral("blocked list contains dummy: true"), QStringLiteral("after unblock: rules 0"),
          QStringLiteral("restored: MAC filter off, mode Discard")},
         {addDummy, deleteDummy, switchOff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        clearEnvironment();
        runTask(runRouterBlockTest(interruptedServices(c.at, SIGINT), clock, printer()));

        // Proves that the signal was really raised: the lines and changes of the unblock case
        // equal those of an undisturbed run, so they alone wouldn't show it.
        EXPECT_EQ(interruption->signal(), SIGINT);
        EXPECT_FALSE(interruption->isGuarded());
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(changes(), c.changes);
        EXPECT_EQ(gatewayRules(), QStringList{});
        EXPECT_EQ(router->signOuts(), router->signIns());
    }
}

TEST_F(RouterBlockTestTest, APresessionRunsWhenTheGapReadsAsANumber) {
    const struct {
        const char* value;
        // No value means that no pre-session runs. "0" differs from that: the pre-session runs and
        // prints its line, but there is nothing to sleep for.
        std::optional<QString> line;
        std::chrono::milliseconds wait;
    } cases[] = {
        {"5", QStringLiteral("pre-session done; waiting 5.0s"), 5000ms},
        {"0.25", QStringLiteral("pre-session done; waiting 0.25s"), 250ms},
        {"0", QStringLiteral("pre-session done; waiting 0.0s"), 0ms},
        {"5s", std::nullopt, 0ms},
        {" 5", std::nullopt, 0ms},
        {"inf", std::nullopt, 0ms},
        {"", std::nullopt, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        startOver();
        qputenv("CV_PRESESSION_GAP", c.value);
        // startOver() doesn't reset the clock, so the wait is measured from here and not from
        // zero.
        const std::chrono::milliseconds startedAt = clock.monotonic();

        QCoro::Task<> mode = start();
        if (c.wait > 0ms) {
            // Runs the event loop until the mode sleeps on the manual clock. Advancing the clock
            // earlier would move time before the sleep has begun, and the mode would then wait on.
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleepers() == 1; }, 30000));
            EXPECT_EQ(lines, QStringList{*c.line});
            // The pre-session was a whole session: signed in, read and signed out.
            EXPECT_EQ(router->signIns(), 1);
            EXPECT_EQ(router->signOuts(), 1);
            // Shows that the pre-session read something from the router between its sign-in and
            // sign-out.
            EXPECT_TRUE(targets().contains(QStringLiteral("GET /?_type=menuData&_tag=wlan_status_lua.lua")));
            // One millisecond short of the gap the mode must still be asleep: for 5 s that is 4999
            // ms, and the last one wakes it.
            clock.advance(c.wait - 1ms);
            EXPECT_EQ(clock.sleepers(), 1);
            clock.advance(1ms);
        }
        runTask(std::move(mode));

        // The index of the block test's first line, which is also the number of pre-sessions. With
        // one, there are 1 + 5 lines and two sign-ins; without, five lines and one sign-in.
        const qsizetype testStart = c.line ? 1 : 0;
        ASSERT_EQ(lines.size(), testStart + 5);
        if (c.line) {
            EXPECT_EQ(lines.first(), *c.line);
        }
        EXPECT_TRUE(lines[testStart].startsWith(QStringLiteral("before: ")));
        EXPECT_EQ(router->signIns(), testStart + 1);
        EXPECT_EQ(router->signOuts(), testStart + 1);
        // Nothing but the advances above moves the clock, so a case with no wait must end at the
        // time it started.
        EXPECT_EQ(clock.monotonic() - startedAt, c.wait);
    }
}

// The gap is a valid number, so it is the missing router alone that prevents the pre-session. The
// clock is new for this test and must still stand at zero.
TEST_F(RouterBlockTestTest, WithoutARouterThereIsNoPresessionAndNoWait) {
    qputenv("CV_PRESESSION_GAP", "5");
    EXPECT_EQ(run(false), QStringList{QStringLiteral("not a ZTE router")});
    EXPECT_EQ(clock.sleepers(), 0);
    EXPECT_EQ(clock.monotonic(), 0ms);
}

}  // namespace
}  // namespace velmora::test
