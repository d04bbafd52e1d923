#pragma once

#include "diagnostics/consoleoutput.h"
#include "diagnostics/modeinterruption.h"
#include "model/device.h"
#include "monitor/monitorservices.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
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

// One "block:" or "unblock:" line: OK when the router's blocked list, as the monitor holds it
// after the change, shows the dummy (`blocking`), or when the list no longer shows it and tells
// (`listTells`): it was read after the unblock, also one that failed (the dummy is not blocked,
// which is what the line states; a list from before the unblock says nothing of that), but for a
// failed unblock whose list holds only attached devices, never the dummy; or there is no router
// list, since no sign-in is stored or the family blocks nothing. The
// reason is the change's error, else the failure of the list's read-back (the list then is the
// one from before), else, on FAILED, a sentence about the list: a FAILED line always says why.
struct BlockTestLine {
    bool ok = false;
    QString reason;

    // label, "OK" or "FAILED", reason (empty on an OK without error)
    QStringList items(const QString& label) const;
};
BlockTestLine blockTestLine(bool blocking, const QSet<QString>& blockedMACs, bool listTells,
                            const std::optional<QString>& blockError,
                            const std::optional<QString>& readBackError);

// "--app-block-test": a monitor of its own built from `services`, prepared with one scan; prints
// the router's blocked list, waits CV_DELAY, blocks the dummy device through the monitor and
// lifts the block again, printing a "block:" and an "unblock:" line. A signal recorded in
// `interruption` from the block on waits for the unblock. A history that could not be saved
// during the run is said once at the end with `warn`, naming the folder and why.
QCoro::Task<> runAppBlockTest(MonitorServices services, LinePrinter print,
                              std::shared_ptr<ModeInterruption> interruption =
                                  std::make_shared<ModeInterruption>(),
                              LinePrinter warn = printWarning);
// The same on the running system, printing to standard output.
QCoro::Task<> runAppBlockTest(std::shared_ptr<ModeInterruption> interruption);

}  // namespace velmora
