#pragma once

#include "diagnostics/consoleoutput.h"
#include "diagnostics/routermodeservices.h"
#include "router/drivers/huaweirouter.h"

#include <QCoroTask>
#include <QString>

namespace velmora {

// The source address of the block test's rule: one no device should use.
inline const QString dummyFilterIP = QStringLiteral("192.168.1.250");

// "<label>on, mode 0, rules 2": a reading of the Huawei IP filter in one item.
QString ipFilterLine(const QString& label, const HuaweiRouter::IPFilterState& state);

// "--huawei-filter-status": after the router prologue, signs in to the Huawei gateway and prints
// its IP filter ("IP filter on, mode 0, rules 2") and one line per rule
// ("  rule: <name> <direction> <proto> <source> <object path>"), then signs out.
QCoro::Task<> runHuaweiFilterStatusCommand(RouterModeServices services, LinePrinter print);
// The same on the running system, printing to standard output.
QCoro::Task<> runHuaweiFilterStatusCommand();

// "--huawei-block-test": after the router prologue, one block and unblock cycle of the dummy
// address on the Huawei gateway's IP filter, printing the filter after each step and putting its
// on/off state back. Touches nothing when a device uses the address or the filter is not empty
// in black-list mode. The first failure prints "FAILED:" with its sentence and leads to a silent
// clean-up; the "cleanup:" line shows the filter as a last reading found it. Signs out on every
// path after a successful sign-in. A signal recorded in the services' interruption before the
// unblock is such a failure ("FAILED: Interrupted by SIGTERM.").
QCoro::Task<> runHuaweiBlockTest(RouterModeServices services, LinePrinter print);
// The same on the running system, printing to standard output.
QCoro::Task<> runHuaweiBlockTest(std::shared_ptr<ModeInterruption> interruption);

}  // namespace velmora
