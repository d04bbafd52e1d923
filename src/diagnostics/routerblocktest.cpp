#include "diagnostics/routerblocktest.h"

#include "diagnostics/appblocktest.h"
#include "diagnostics/environmentnumber.h"
#include "diagnostics/leftonrouter.h"
#include "diagnostics/printedtexts.h"
#include "diagnostics/routermodesteps.h"
#include "diagnostics/ztefiltertest.h"
#include "router/routererror.h"

#include <charconv>
#include <cmath>
#include <exception>

namespace velmora {

namespace {

using FilterGlobals = ZTERouter::FilterGlobals;

// Below and above these magnitudes a gap is written with an exponent.
constexpr double smallestPlainGap = 1e-4;
constexpr double largestPlainGap = 1e16;

// A whole sign-in, snapshot and sign-out with whatever router answers, failures passed over, so
// that the test then meets the router as the monitor leaves it. A signal during the session lets
// it end first, then skips the line and the wait; a signal during the wait ends the process.
QCoro::Task<> runPresession(RouterModeServices& services, Clock& clock,
                            const ResolvedRouterSignIn& router, double gap, LinePrinter print) {
    const RouterDetection detection = co_await services.routerDetector->detect(router.gateway);
    if (!detection.driver || services.interruption->isInterrupted())
        co_return;
    RouterDriver& driver = *detection.driver;
    std::optional<ModeInterruption::Guard> session(std::in_place, *services.interruption);
    try {
        co_await driver.signIn(router.user, router.password);
    } catch (...) {
        // The snapshot and sign-out are tried all the same.
    }
    try {
        co_await driver.snapshot();
    } catch (...) {
        // Only the session matters here, not what it read.
    }
    co_await driver.signOut();
    session.reset();
    if (services.interruption->isInterrupted())
        co_return;
    print({QStringLiteral("pre-session done; waiting ") + presessionGapText(gap) + u's'});
    if (const std::chrono::milliseconds wait = presessionWait(gap); wait.count() > 0)
        co_await clock.sleep(wait);
}

// Steps from the sign-in to the "restored" line; throws the first failure. `readBefore` gets the
// filter's settings once they are read from the router, for the clean-up; `blockSent` is set
// once the block may have changed the router. An interruption counts as a failure up to the
// unblock; from there on the steps are the way back themselves.
QCoro::Task<> runBlockCycle(ZTERouter& zte, const ResolvedRouterSignIn& router,
                            const RouterBlockTestSettings& settings,
                            std::optional<FilterGlobals>& readBefore, bool& blockSent,
                            const ModeInterruption& interruption, LinePrinter print) {
    co_await zte.signIn(router.user, router.password);
    interruption.throwIfInterrupted();
    if (settings.skipBefore) {
        print({QStringLiteral("(no reads before block)")});
    } else {
        readBefore = co_await zte.readFilterGlobals();
        const QList<ZTERouter::MacRule> rules = co_await zte.readMacRules();
        print({QStringLiteral("before: MAC filter ") + onOffText(readBefore->macEnabled) +
               QStringLiteral(", mode ") + readBefore->macTarget + QStringLiteral(", rules ") +
               QString::number(rules.size())});
    }
    interruption.throwIfInterrupted();

    blockSent = true;
    // The block switches the filter on when it was off; the assumed settings say off.
    const bool switchesFilterOn = !readBefore || !readBefore->macEnabled;
    leftonrouter::note(QStringLiteral("the test's rule for ") + dummyBlockMAC +
                       (switchesFilterOn ? QStringLiteral(" and the MAC filter switched on")
                                         : QString()));
    co_await zte.block(dummyBlockMAC, settings.deviceName);
    interruption.throwIfInterrupted();
    const QList<ZTERouter::MacRule> afterBlock = co_await zte.readMacRules();
    print({QStringLiteral("after block: rules ="), quotedList(macRuleTexts(afterBlock))});
    interruption.throwIfInterrupted();
    const QSet<QString> blocked = co_await zte.blockedMACs();
    print({QStringLiteral("blocked list contains dummy:"),
           blocked.contains(dummyBlockMAC) ? QStringLiteral("true") : QStringLiteral("false")});
    interruption.throwIfInterrupted();

    co_await zte.unblock(dummyBlockMAC);
    const QList<ZTERouter::MacRule> afterUnblock = co_await zte.readMacRules();
    print({QStringLiteral("after unblock: rules ") + QString::number(afterUnblock.size())});

    if (!settings.keepOn && switchesFilterOn)
        leftonrouter::note(QStringLiteral("the MAC filter switched on"));
    else
        leftonrouter::clear();
    if (!settings.keepOn)
        co_await putFilterSwitchBack(zte, readBefore);
    leftonrouter::clear();
    const FilterGlobals restored = co_await zte.readFilterGlobals();
    print({QStringLiteral("restored: MAC filter ") + onOffText(restored.macEnabled) +
           QStringLiteral(", mode ") + restored.macTarget});
}

// After a failure: removes the dummy's rule and switches the filter off with the settings it has
// now when no rule is left, or when the filter was off before the test. Silent but for the line
// telling that the filter was switched off with no rule left.
QCoro::Task<> cleanUpAfterFailure(ZTERouter& zte, bool wasOffBefore, LinePrinter print) {
    try {
        co_await zte.unblock(dummyBlockMAC);
    } catch (const RouterError&) {
        // The rule may never have been made.
    }
    std::optional<FilterGlobals> current;
    try {
        current = co_await zte.readFilterGlobals();
    } catch (const RouterError&) {
        co_return;
    }
    bool noRuleLeft = false;
    try {
        noRuleLeft = (co_await zte.readMacRules()).isEmpty();
    } catch (const RouterError&) {
        // Unknown rules count as rules left.
    }
    if (!noRuleLeft && !wasOffBefore)
        co_return;
    bool switchedOff = false;
    try {
        co_await zte.setMacFilter(false, *current);
        switchedOff = true;
    } catch (const RouterError&) {
        // Left as it is; the user sees the filter's state on the router.
    }
    if (switchedOff && noRuleLeft)
        print({QStringLiteral("cleanup: MAC filter switched off, no rules left")});
}

}  // namespace

RouterBlockTestSettings RouterBlockTestSettings::fromEnvironment() {
    RouterBlockTestSettings settings;
    settings.presessionGap = velmora::presessionGap(environmentValue("CV_PRESESSION_GAP"));
    settings.skipBefore = environmentValue("CV_SKIP_BEFORE").has_value();
    const std::optional<QByteArray> name = environmentValue("CV_NAME");
    settings.deviceName =
        name ? QString::fromLocal8Bit(*name).replace(u'_', u' ') : QStringLiteral("test");
    settings.keepOn = environmentValue("CV_KEEP_ON").has_value();
    return settings;
}

std::optional<double> presessionGap(const std::optional<QByteArray>& value) {
    const std::optional<double> gap = value ? cLocaleNumber(*value) : std::nullopt;
    if (!gap || !std::isfinite(*gap) ||
        *gap * 1000 > static_cast<double>(longestClockSleep.count()))
        return std::nullopt;
    return gap;
}

QString presessionGapText(double gap) {
    const double magnitude = std::fabs(gap);
    const bool plain =
        magnitude == 0 || (magnitude >= smallestPlainGap && magnitude < largestPlainGap);
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, gap,
                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString written = QString::fromLatin1(text, error == std::errc() ? end - text : 0);
    if (!written.contains(u'.') && !written.contains(u'e'))
        written += QStringLiteral(".0");
    return written;
}

std::chrono::milliseconds presessionWait(double gap) {
    if (!(gap > 0))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::llround(gap * 1000));
}

QCoro::Task<> runRouterBlockTest(RouterModeServices services, Clock& clock, LinePrinter print) {
    const DiagnosticMode mode = DiagnosticMode::routerBlockTest;
    const std::optional<ResolvedRouterSignIn> router =
        co_await resolveRouterSignIn(mode, services, print);
    if (!router)
        co_return;
    const RouterBlockTestSettings settings = RouterBlockTestSettings::fromEnvironment();
    if (settings.presessionGap)
        co_await runPresession(services, clock, *router, *settings.presessionGap, print);

    const std::unique_ptr<ZTERouter> zte =
        co_await detectFamilyDriver<ZTERouter>(mode, services, router->gateway, print);
    if (!zte || services.interruption->isInterrupted())
        co_return;
    const ModeInterruption::Guard changingRouter(*services.interruption);
    std::optional<FilterGlobals> readBefore;
    bool blockSent = false;
    std::optional<QString> failure;
    bool interrupted = false;
    try {
        co_await runBlockCycle(*zte, *router, settings, readBefore, blockSent,
                               *services.interruption, print);
    } catch (const ModeInterrupted& stop) {
        failure = stop.description();
        interrupted = true;
    } catch (...) {
        failure = routerFailureSentence(std::current_exception());
    }
    if (failure) {
        print({QStringLiteral("FAILED:"), *failure});
    }
    // Stopped by a signal before the block, the test has changed nothing to clean up after.
    if (failure && (blockSent || !interrupted)) {
        // With CV_KEEP_ON the switch is the user's to put back; only an empty list undoes it.
        const bool wasOffBefore = !settings.keepOn && readBefore && !readBefore->macEnabled;
        co_await cleanUpAfterFailure(*zte, wasOffBefore, print);
    }
    // What stays now is told by the lines printed.
    leftonrouter::clear();
    co_await zte->signOut();
}

QCoro::Task<> runRouterBlockTest(std::shared_ptr<ModeInterruption> interruption) {
    RouterModeServices services = systemRouterModeServices();
    services.interruption = std::move(interruption);
    co_await runRouterBlockTest(std::move(services), SystemClock::shared(), printLine);
}

}  // namespace velmora
