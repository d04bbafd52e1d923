#pragma once

#include "diagnostics/commandline.h"
#include "diagnostics/consoleoutput.h"
#include "diagnostics/routermodeservices.h"
#include "diagnostics/routerprologue.h"
#include "router/routerdriver.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace velmora {

// The detection step of a mode that works with one router family: the driver at `gateway` when
// it is a `Driver`; otherwise prints the mode's detection line and gives none, and the mode
// returns. `services` must outlive the task.
template <typename Driver>
QCoro::Task<std::unique_ptr<Driver>> detectFamilyDriver(DiagnosticMode mode,
                                                        RouterModeServices& services,
                                                        QString gateway, LinePrinter print) {
    RouterDetection detection = co_await services.routerDetector->detect(gateway);
    if (auto* driver = dynamic_cast<Driver*>(detection.driver.get())) {
        detection.driver.release();
        co_return std::unique_ptr<Driver>(driver);
    }
    print({routerStopLines(mode).detectionFailedLine(gateway)});
    co_return std::unique_ptr<Driver>();
}

// Signs in with the saved sign-in. On failure prints "login failed:" with the failure's sentence
// and gives false: there is no session to end then.
QCoro::Task<bool> signInOrReport(RouterDriver& driver, const ResolvedRouterSignIn& router,
                                 LinePrinter print);

// The opening of a mode that works with one router family: the prologue, the detection step and
// the sign-in, each printing its line when it stops the mode. Gives the signed-in driver, or none
// when the mode returns, also when a signal interrupted it before the sign-in, which then never
// happens. `services` must outlive the task.
template <typename Driver>
QCoro::Task<std::unique_ptr<Driver>> signedInFamilyDriver(DiagnosticMode mode,
                                                          RouterModeServices& services,
                                                          LinePrinter print) {
    const std::optional<ResolvedRouterSignIn> router =
        co_await resolveRouterSignIn(mode, services, print);
    if (!router || services.interruption->isInterrupted())
        co_return std::unique_ptr<Driver>();
    std::unique_ptr<Driver> driver =
        co_await detectFamilyDriver<Driver>(mode, services, router->gateway, print);
    if (!driver || services.interruption->isInterrupted())
        co_return std::unique_ptr<Driver>();
    const bool signedIn = co_await signInOrReport(*driver, *router, print);
    if (!signedIn)
        co_return std::unique_ptr<Driver>();
    co_return driver;
}

}  // namespace velmora
