#pragma once

#include "diagnostics/consoleoutput.h"
#include "diagnostics/routermodeservices.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>

namespace velmora {

// The device names "--router-name-test" tries, in order.
const QStringList& nameTestSamples();

// "--router-name-test": after the router prologue, blocks and unblocks the dummy MAC on the ZTE
// gateway once for each sample name, marking each attempt in the router log just before its
// requests, and prints `OK    "<rule name>"` or `FAIL  "<rule name>": <sentence>` per sample.
// Then puts the filter's switch back as it was read at the start (left alone when that reading
// failed) and prints "final: MAC filter on|off, rules <n>" ("off" and -1 for failed reads).
// A signal recorded in the services' interruption lets the sample under way finish, prints
// "stopped: Interrupted by SIGINT." in place of the samples left, and goes on with the put-back.
QCoro::Task<> runRouterNameTest(RouterModeServices services, LinePrinter print);
// The same on the running system, printing to standard output.
QCoro::Task<> runRouterNameTest(std::shared_ptr<ModeInterruption> interruption);

}  // namespace velmora
