/*
 * Turns the program's arguments into at most one diagnostic mode and runs it.
 * chooseDiagnosticCommand walks modesByPriority, looks for the text optionName gives each mode and
 * packs the mode with its operands into a DiagnosticCommand; runDiagnosticCommand then hands those
 * operands to the mode's own coroutine. A new mode needs an entry in the table and a case in both
 * of those switches, and one in changesRouter if it writes to the router.
 */
#include "diagnostics/commandline.h"

#include "diagnostics/appblocktest.h"
#include "diagnostics/huaweifiltertools.h"
#include "diagnostics/routerblocktest.h"
#include "diagnostics/routercheck.h"
#include "diagnostics/routerdiagnostics.h"
#include "diagnostics/routernametest.h"
#include "diagnostics/routerread.h"
#include "diagnostics/scancommand.h"

#include <array>

namespace velmora {

namespace {

// Searched from front to back, so "--scan --router-read" runs routerRead although its option comes
// second.
constexpr std::array modesByPriority = {
    DiagnosticMode::huaweiFilterStatus, DiagnosticMode::huaweiBlockTest,
    DiagnosticMode::routerDiagnostics,  DiagnosticMode::routerNameTest,
    DiagnosticMode::appBlockTest,       DiagnosticMode::routerBlockTest,
    DiagnosticMode::routerRead,         DiagnosticMode::routerCheck,
    DiagnosticMode::scan,
};

}  // namespace

QList<DiagnosticMode> diagnosticModes() {
    return {modesByPriority.begin(), modesByPriority.end()};
}

QString optionName(DiagnosticMode mode) {
    switch (mode) {
    case DiagnosticMode::huaweiFilterStatus: return QStringLiteral("--huawei-filter-status");
    case DiagnosticMode::huaweiBlockTest: return QStringLiteral("--huawei-block-test");
    case DiagnosticMode::routerDiagnostics: return QStringLiteral("--router-diagnostics");
    case DiagnosticMode::routerNameTest: return QStringLiteral("--router-name-test");
    case DiagnosticMode::appBlockTest: return QStringLiteral("--app-block-test");
    case DiagnosticMode::routerBlockTest: return QStringLiteral("--router-block-test");
    case DiagnosticMode::routerRead: return QStringLiteral("--router-read");
    case DiagnosticMode::routerCheck: return QStringLiteral("--router-check");
    case DiagnosticMode::scan: return QStringLiteral("--scan");
    }
    // Reached only by a value outside the enumeration. Without a default label, the compiler can
    // warn when a new mode has no case.
    return {};
}

std::optional<DiagnosticCommand> chooseDiagnosticCommand(const QStringList& arguments) {
    for (const DiagnosticMode mode : modesByPriority) {
        const qsizetype at = arguments.indexOf(optionName(mode));
        if (at < 0)
            continue;
        DiagnosticCommand command{mode, {}, {}};
        if (mode == DiagnosticMode::routerRead) {
            // The first occurrence counts and later options are plain tags: "--router-read a
            // --scan" gives the tags "a" and "--scan".
            command.tags = arguments.mid(at + 1);
        } else if (mode == DiagnosticMode::routerCheck) {
            // Passes on to the next mode instead of giving up: "--scan --router-check" has no host
            // and still runs the scan.
            if (at + 1 >= arguments.size())
                continue;
            command.host = arguments.at(at + 1);
        }
        return command;
    }
    return std::nullopt;
}

bool changesRouter(DiagnosticMode mode) {
    switch (mode) {
    case DiagnosticMode::appBlockTest:
    case DiagnosticMode::routerBlockTest:
    case DiagnosticMode::routerNameTest:
    case DiagnosticMode::huaweiBlockTest:
        return true;
    // A mode not named above counts as leaving the router alone. The four named are the ones that
    // receive the interruption in runDiagnosticCommand.
    default:
        return false;
    }
}

// The command is taken by value, so its host and tags live in the coroutine's frame while the
// chosen mode is suspended.
QCoro::Task<> runDiagnosticCommand(DiagnosticCommand command,
                                   std::shared_ptr<ModeInterruption> interruption) {
    switch (command.mode) {
    case DiagnosticMode::scan:
        co_await runScanCommand();
        co_return;
    case DiagnosticMode::appBlockTest:
        co_await runAppBlockTest(std::move(interruption));
        co_return;
    case DiagnosticMode::routerDiagnostics:
        co_await runRouterDiagnosticsCommand();
        co_return;
    case DiagnosticMode::routerCheck:
        co_await runRouterCheckCommand(command.host);
        co_return;
    case DiagnosticMode::routerRead:
        co_await runRouterReadCommand(command.tags);
        co_return;
    case DiagnosticMode::routerBlockTest:
        co_await runRouterBlockTest(std::move(interruption));
        co_return;
    case DiagnosticMode::routerNameTest:
        co_await runRouterNameTest(std::move(interruption));
        co_return;
    case DiagnosticMode::huaweiFilterStatus:
        co_await runHuaweiFilterStatusCommand();
        co_return;
    case DiagnosticMode::huaweiBlockTest:
        co_await runHuaweiBlockTest(std::move(interruption));
        co_return;
    }
}

}  // namespace velmora
