/*
 * Runs one diagnostic session from start to end: resolve the saved sign-in, detect a driver, sign
 * in, save pages, sign out. Each step needs the one before it, and a step that fails prints its
 * line and returns early.
 */
#include "diagnostics/routerdiagnostics.h"

#include "diagnostics/commandline.h"
#include "diagnostics/routerprologue.h"
#include "router/diagnosticpages.h"
#include "router/routererror.h"

#include <exception>

namespace velmora {

QCoro::Task<> runRouterDiagnosticsCommand(RouterModeServices services, LinePrinter print,
                                          LinePrinter warn) {
    const DiagnosticMode mode = DiagnosticMode::routerDiagnostics;
    const std::optional<ResolvedRouterSignIn> router =
        co_await resolveRouterSignIn(mode, services, print);
    if (!router)
        co_return;

    // Only the driver is kept from the detection result; the brand check is left out because the
    // work goes through the general RouterDriver interface.
    const std::unique_ptr<RouterDriver> driver =
        (co_await services.routerDetector->detect(router->gateway)).driver;
    if (!driver) {
        print({routerStopLines(mode).detectionFailedLine(router->gateway)});
        co_return;
    }
    print({QStringLiteral("router family:"), driver->brand()});

    // Carries the outcome out of the try block, so that a failed sign-in returns before the pages
    // are requested and signOut is never called.
    bool signedIn = false;
    try {
        co_await driver->signIn(router->user, router->password);
        signedIn = true;
    } catch (...) {
        print({QStringLiteral("login failed:"), routerFailureSentence(std::current_exception())});
    }
    if (!signedIn)
        co_return;

    const int pages = co_await driver->saveDiagnosticPages();
    print({QStringLiteral("saved ") + QString::number(pages) + QStringLiteral(" pages to"),
           diagnosticsFolderPath()});
    // Asked after the save, since the page count alone does not say why pages are absent; the
    // warning does not stop the sign-out below.
    if (const std::optional<QString> problem = diagnosticsFolderProblem())
        warn(folderWarning(diagnosticsFolderPath(), *problem));
    co_await driver->signOut();
}

QCoro::Task<> runRouterDiagnosticsCommand() {
    co_await runRouterDiagnosticsCommand(systemRouterModeServices(), printLine);
}

}  // namespace velmora
