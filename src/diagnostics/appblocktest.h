#pragma once

#include "diagnostics/consoleoutput.h"
#include "model/device.h"
#include "monitor/monitorservices.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace velmora {

// The device "--app-block-test" blocks: a locally administered MAC no real device should have.
inline const QString dummyBlockMAC = QStringLiteral("02:00:00:00:00:01");
// Its block ends this long after it is requested, should the unblock never come.
inline constexpr std::chrono::seconds dummyBlockLength{60};

// The wait that the environment value CV_DELAY asks for before the block: a whole decimal number
// of seconds in the C locale's form. Absent, unreadable, zero, negative or not a number: none. A
// value beyond what a timer can wait (also infinity) waits as long as a timer can.
std::chrono::milliseconds blockTestDelay(const std::optional<QByteArray>& value);

// The dummy device: the MAC alone, first and last seen `now`.
Device dummyBlockDevice(const QDateTime& now);

// ["aa:..", "bb:.."] in no fixed order; "[]" when empty.
QString quotedMACList(const QSet<QString>& macs);

// "--app-block-test": a monitor of its own built from `services`, prepared with one scan; prints
// the router's blocked list, waits CV_DELAY, blocks the dummy device through the monitor and
// lifts the block again, printing "block:" and "unblock:" with OK or FAILED and the monitor's
// block error. "unblock: OK" means the unblock itself succeeded and the dummy is not blocked.
// A history that could not be saved during the run is said once at the end with `warn`, naming
// the folder and why.
QCoro::Task<> runAppBlockTest(MonitorServices services, LinePrinter print,
                              LinePrinter warn = printWarning);
// The same on the running system, printing to standard output.
QCoro::Task<> runAppBlockTest();

}  // namespace velmora
