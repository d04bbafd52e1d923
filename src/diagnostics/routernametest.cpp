#include "diagnostics/routernametest.h"

#include "diagnostics/appblocktest.h"
#include "diagnostics/leftonrouter.h"
#include "diagnostics/printedtexts.h"
#include "diagnostics/routermodesteps.h"
#include "diagnostics/ztefiltertest.h"
#include "router/drivers/zterouter.h"
#include "router/routererror.h"
#include "router/routerlog.h"

#include <exception>

namespace velmora {

namespace {

// One sample: a block and an unblock of the dummy under the sample's name.
QCoro::Task<> tryName(ZTERouter& zte, QString sample, LinePrinter print) {
    routerLogLocked(QStringLiteral("name test: ") + sample);
    const QString quotedRule = u'"' + ZTERouter::blockRuleName(sample) + u'"';
    std::optional<QString> failure;
    try {
        co_await zte.block(dummyBlockMAC, sample);
        co_await zte.unblock(dummyBlockMAC);
    } catch (...) {
        failure = routerFailureSentence(std::current_exception());
    }
    if (!failure) {
        print({QStringLiteral("OK    ") + quotedRule});
        co_return;
    }
    print({QStringLiteral("FAIL  ") + quotedRule + u':', *failure});
    // Takes the place of the unblock a failed block skipped, or retries a failed one.
    try {
        co_await zte.unblock(dummyBlockMAC);
    } catch (const RouterError&) {
        // The next sample goes on all the same.
    }
}

// "final: MAC filter on, rules 0"; a failed read shows as "off" or -1.
QCoro::Task<QString> finalLine(ZTERouter& zte) {
    bool on = false;
    try {
        on = (co_await zte.readFilterGlobals()).macEnabled;
    } catch (const RouterError&) {
        // Shown as off.
    }
    qsizetype rules = -1;
    try {
        rules = (co_await zte.readMacRules()).size();
    } catch (const RouterError&) {
        // Shown as -1.
    }
    co_return QStringLiteral("final: MAC filter ") + onOffText(on) + QStringLiteral(", rules ") +
        QString::number(rules);
}

}  // namespace

const QStringList& nameTestSamples() {
    static const QStringList samples = {
        QStringLiteral("test"),
        QStringLiteral("Unknown device"),
        QStringLiteral("Galaxy-A07"),
        QStringLiteral("B12-livingroom-tab"),
    };
    return samples;
}

QCoro::Task<> runRouterNameTest(RouterModeServices services, LinePrinter print) {
    const ModeInterruption::Guard changingRouter(*services.interruption);
    const std::unique_ptr<ZTERouter> zte =
        co_await signedInFamilyDriver<ZTERouter>(DiagnosticMode::routerNameTest, services, print);
    if (!zte)
        co_return;
    const ModeInterruption& interruption = *services.interruption;

    std::optional<ZTERouter::FilterGlobals> before;
    try {
        before = co_await zte->readFilterGlobals();
    } catch (const RouterError&) {
        // Without it the switch is left alone at the end.
    }
    // A signal lets the sample under way finish, its unblock included, and skips the rest.
    bool triedAny = false;
    // Walks a local copy: g++ 12 at -O2 miscompiles a loop over static storage across co_await.
    const QStringList samples = nameTestSamples();
    leftonrouter::note(QStringLiteral("a rule of the name test for ") + dummyBlockMAC +
                       QStringLiteral(" and the MAC filter as the test set it"));
    for (const QString& sample : samples) {
        if (interruption.isInterrupted()) {
            print({QStringLiteral("stopped:"), ModeInterrupted(*interruption.signal()).description()});
            break;
        }
        triedAny = true;
        co_await tryName(*zte, sample, print);
    }
    if (before && triedAny) {
        try {
            co_await putFilterSwitchBack(*zte, before);
        } catch (const RouterError&) {
            // Shows in the final line.
        }
    }
    leftonrouter::clear();
    const QString last = co_await finalLine(*zte);
    print({last});
    co_await zte->signOut();
}

QCoro::Task<> runRouterNameTest(std::shared_ptr<ModeInterruption> interruption) {
    RouterModeServices services = systemRouterModeServices();
    services.interruption = std::move(interruption);
    co_await runRouterNameTest(std::move(services), printLine);
}

}  // namespace velmora
