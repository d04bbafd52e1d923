#pragma once

#include "diagnostics/consoleoutput.h"
#include "diagnostics/routermodeservices.h"

#include <QCoroTask>

namespace velmora {

// "--router-diagnostics": after the router prologue, signs in to whatever router answers at the
// gateway, of any family, and has its driver save the router's pages for support. Prints
// "router family:" with the brand, then either "login failed:" with the failure's sentence (no
// sign-out: there is no session to end) or "saved <n> pages to" with the diagnostics folder
// followed by a sign-out. Every stop before that is one line of the prologue's. Pages that could
// not be saved (a folder that cannot be made or written, a link in its place) are said once with
// `warn`, naming the folder and why.
QCoro::Task<> runRouterDiagnosticsCommand(RouterModeServices services, LinePrinter print,
                                          LinePrinter warn = printWarning);
// The same on the running system, printing to standard output.
QCoro::Task<> runRouterDiagnosticsCommand();

}  // namespace velmora
