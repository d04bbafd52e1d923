#pragma once

#include "diagnostics/consoleoutput.h"
#include "diagnostics/routermodeservices.h"
#include "platform/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

// What the environment asks of "--router-block-test".
struct RouterBlockTestSettings {
    // CV_PRESESSION_GAP: a whole session with whatever router answers runs first, followed by a
    // wait of this many seconds. None: no such session.
    std::optional<double> presessionGap;
    // CV_SKIP_BEFORE set (even empty): nothing is read before the block. The switch then goes
    // off at the end only when no rule is left, with the settings the router holds at that
    // moment, never assumed ones.
    bool skipBefore = false;
    // CV_NAME with every "_" as a blank, else "test": the dummy device's name.
    QString deviceName;
    // CV_KEEP_ON set (even empty): the filter's switch stays as the test left it.
    bool keepOn = false;

    static RouterBlockTestSettings fromEnvironment();
};

// The pre-session gap a CV_PRESESSION_GAP value asks for: the whole value as a C-locale number.
// None when it is no number, and also when it is not finite or longer than the clock can wait.
std::optional<double> presessionGap(const std::optional<QByteArray>& value);
// The gap as the pre-session line shows it: the shortest text that reads back as the same
// number, with ".0" when it has no fraction ("5.0", "0.25").
QString presessionGapText(double gap);
// What the pre-session waits: nothing for a zero or negative gap.
std::chrono::milliseconds presessionWait(double gap);

// "--router-block-test": after the router prologue (and the pre-session when asked for), one
// block and unblock cycle of the dummy MAC on the ZTE gateway's MAC filter, printing the filter
// before, during and after, then putting the filter's switch back. The first failure prints
// "FAILED:" with its sentence and leads to a silent clean-up (the dummy's rule removed, the
// switch put off when no rule is left, or when it was off before the test). A signal recorded
// in the services' interruption before the unblock is such a failure ("FAILED: Interrupted by
// SIGINT."). Sleeps on `clock`, which must outlive the task.
QCoro::Task<> runRouterBlockTest(RouterModeServices services, Clock& clock, LinePrinter print);
// The same on the running system, printing to standard output.
QCoro::Task<> runRouterBlockTest(std::shared_ptr<ModeInterruption> interruption);

}  // namespace velmora
