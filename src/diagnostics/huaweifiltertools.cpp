/*
 * Lists the Huawei gateway's IP filter, or tries it out by blocking and unblocking one dummy
 * address. Both commands get a signed-in driver from signedInFamilyDriver and return at once when
 * it gives none. In the test, runBlockCycle stores the first reading in `before`, which its caller
 * owns, and throws on failure; runHuaweiBlockTest turns the exception into text and passes
 * `before` to cleanUpAfterFailure. Whether `before` is set tells the clean-up if there may be
 * anything to put back.
 */
#include "diagnostics/huaweifiltertools.h"

#include "diagnostics/leftonrouter.h"
#include "diagnostics/printedtexts.h"
#include "diagnostics/routermodesteps.h"
#include "router/routererror.h"

#include <algorithm>
#include <exception>

namespace velmora {

namespace {

using IPFilterState = HuaweiRouter::IPFilterState;

// "<name> <direction> <proto> <source>" of each rule, in page order.
QStringList ipRuleTexts(const IPFilterState& state) {
    QStringList texts;
    for (const HuaweiRouter::IPFilterRule& rule : state.rules)
        texts.append(
            QStringList{rule.name, rule.direction, rule.proto, rule.sourceStart}.join(u' '));
    return texts;
}

// Steps from the device list to the "restored" line; throws the first failure. `before` gets the
// first reading of the filter, for the clean-up. The two refusals to start return normally. An
// interruption counts as a failure up to the unblock; from there on the steps are the way back.
QCoro::Task<> runBlockCycle(HuaweiRouter& huawei, std::optional<IPFilterState>& before,
                            const ModeInterruption& interruption, LinePrinter print) {
    interruption.throwIfInterrupted();
    const QList<HuaweiRouter::DeviceEntry> devices = co_await huawei.readDevices();
    interruption.throwIfInterrupted();
    const bool addressInUse = std::any_of(
        devices.begin(), devices.end(),
        [](const HuaweiRouter::DeviceEntry& device) { return device.ip == dummyFilterIP; });
    // This refusal comes ahead of the first filter reading, so nothing has been changed and
    // `before` is still empty.
    if (addressInUse) {
        print({QStringLiteral("ABORT: a real device uses ") + dummyFilterIP});
        co_return;
    }

    // Must stay ahead of blockIP: the clean-up takes the on/off state to restore from here and
    // skips its repairs while this is empty.
    before = co_await huawei.readIPFilter();
    print({ipFilterLine(QStringLiteral("before: IP filter "), *before)});
    interruption.throwIfInterrupted();
    // Starting without rules means that a rule found later can be put down to the test, and that
    // an empty list after the unblock is the starting state again. Policy 0 with one rule is
    // refused just as another policy without rules is.
    if (before->policy != 0 || !before->rules.isEmpty()) {
        print({QStringLiteral(
            "ABORT: the IP filter isn't in its empty black-list state; not touching it")});
        co_return;
    }

    co_await huawei.blockIP(dummyFilterIP, QStringLiteral("test"));
    interruption.throwIfInterrupted();
    const IPFilterState blocked = co_await huawei.readIPFilter();
    print({QStringLiteral("after block: IP filter ") + onOffText(blocked.enabled) +
               QStringLiteral(", rules ="),
           quotedList(ipRuleTexts(blocked))});
    interruption.throwIfInterrupted();
    print({QStringLiteral("blocked list contains dummy:"),
           HuaweiRouter::blockedIPs(blocked).contains(dummyFilterIP) ? QStringLiteral("true")
                                                                     : QStringLiteral("false")});
    // The last check: a signal seen here still gets the rule removed, but by the clean-up. Another
    // check further down could part the unblock from the restoring of the on/off state.
    interruption.throwIfInterrupted();

    co_await huawei.unblockIP(dummyFilterIP);
    IPFilterState restored = co_await huawei.readIPFilter();
    print({QStringLiteral("after unblock: rules ") + QString::number(restored.rules.size())});
    // Off before and on after the unblock, with no rules left, means one switch back to off. The
    // filter is then read again, so that the line printed shows the gateway's answer and not the
    // state asked for. While a rule remains, the on/off state is left as it is.
    if (restored.rules.isEmpty() && restored.enabled != before->enabled) {
        co_await huawei.setIPFilterEnabled(before->enabled);
        restored = co_await huawei.readIPFilter();
    }
    print({ipFilterLine(QStringLiteral("restored: IP filter "), restored)});
}

// After a failure: the dummy's rule removed and the filter's on/off state put back when it is
// empty, both only once the test may have changed something; then the filter as a last reading
// finds it.
QCoro::Task<> cleanUpAfterFailure(HuaweiRouter& huawei, std::optional<IPFilterState> before,
                                  LinePrinter print) {
    // Empty when the failure came before the first filter reading was complete; no change had been
    // requested by then, so only the last reading is made.
    if (before) {
        try {
            co_await huawei.unblockIP(dummyFilterIP);
        } catch (const RouterError&) {
            // The rule may never have been made.
        }
        // A try block of its own, so that a RouterError from the unblock doesn't keep the on/off
        // state from being put back. The filter is read afresh because the cycle may have failed
        // at any of its steps.
        try {
            const IPFilterState now = co_await huawei.readIPFilter();
            if (now.rules.isEmpty() && now.enabled != before->enabled)
                co_await huawei.setIPFilterEnabled(before->enabled);
        } catch (const RouterError&) {
            // The last reading shows what is left.
        }
    }
    try {
        const IPFilterState last = co_await huawei.readIPFilter();
        print({QStringLiteral("cleanup: IP filter ") + onOffText(last.enabled) +
               QStringLiteral(", rules ") + QString::number(last.rules.size())});
    } catch (const RouterError&) {
        // Nothing to show.
    }
}

}  // namespace

QString ipFilterLine(const QString& label, const IPFilterState& state) {
    return label + onOffText(state.enabled) + QStringLiteral(", mode ") +
           QString::number(state.policy) + QStringLiteral(", rules ") +
           QString::number(state.rules.size());
}

QCoro::Task<> runHuaweiFilterStatusCommand(RouterModeServices services, LinePrinter print) {
    const std::unique_ptr<HuaweiRouter> huawei = co_await signedInFamilyDriver<HuaweiRouter>(
        DiagnosticMode::huaweiFilterStatus, services, print);
    if (!huawei)
        co_return;
    // Stays empty when the reading fails: the listing is then skipped, but control still reaches
    // the sign-out.
    std::optional<IPFilterState> state;
    try {
        state = co_await huawei->readIPFilter();
    } catch (...) {
        print({QStringLiteral("could not read the IP filter:"),
               routerFailureSentence(std::current_exception())});
    }
    if (state) {
        print({ipFilterLine(QStringLiteral("IP filter "), *state)});
        for (const HuaweiRouter::IPFilterRule& rule : state->rules)
            print({QStringLiteral("  rule:"), rule.name, rule.direction, rule.proto,
                   rule.sourceStart, rule.domain});
    }
    co_await huawei->signOut();
}

QCoro::Task<> runHuaweiFilterStatusCommand() {
    co_await runHuaweiFilterStatusCommand(systemRouterModeServices(), printLine);
}

QCoro::Task<> runHuaweiBlockTest(RouterModeServices services, LinePrinter print) {
    // Built before the sign-in and held until the coroutine ends, so it spans the clean-up and the
    // sign-out as well as the cycle.
    const ModeInterruption::Guard changingRouter(*services.interruption);
    const std::unique_ptr<HuaweiRouter> huawei = co_await signedInFamilyDriver<HuaweiRouter>(
        DiagnosticMode::huaweiBlockTest, services, print);
    if (!huawei)
        co_return;
    std::optional<IPFilterState> before;
    std::optional<QString> failure;
    // Noted before the cycle can change anything and cleared only after the cycle and its
    // clean-up, so the note stands for as long as the rule may be on the gateway.
    leftonrouter::note(QStringLiteral("the test's IP filter rule and the IP filter as the test "
                                      "set it"));
    try {
        co_await runBlockCycle(*huawei, before, *services.interruption, print);
    } catch (...) {
        // Kept as text because C++ allows no co_await inside a catch handler; the clean-up, which
        // has to wait for the router, runs after it. A refusal to start throws nothing and so
        // leads to neither the "FAILED:" line nor the clean-up.
        failure = routerFailureSentence(std::current_exception());
    }
    if (failure) {
        print({QStringLiteral("FAILED:"), *failure});
        co_await cleanUpAfterFailure(*huawei, before, print);
    }
    leftonrouter::clear();
    co_await huawei->signOut();
}

QCoro::Task<> runHuaweiBlockTest(std::shared_ptr<ModeInterruption> interruption) {
    RouterModeServices services = systemRouterModeServices();
    // Set before the services are handed over, since the test dereferences this pointer in its
    // first statement.
    services.interruption = std::move(interruption);
    co_await runHuaweiBlockTest(std::move(services), printLine);
}

}  // namespace velmora
