#pragma once

#include "blockworld.h"

#include "model/networkhistory.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

namespace velmora::test {

// What must hold once a schedule is over, the router healthy, every device back, and the clock
// past every block's end and the longest wait between lifts: one sentence per breach.
// `records` is the history file's blocks, `shown` what the monitor shows blocked.
QStringList endStateBreaches(const BlockWorld& world, const QMap<QString, BlockEntry>& records,
                             const QSet<QString>& shown, const QDateTime& now);

// The expiry's sign-ins stay within what its back-off allows: in any hour at most
// `liftTriesPerHour` for each device, and as many again after each event that starts a lift's
// waits afresh (`restarts`: a new block, a restart of the program, a new sign-in).
inline constexpr int liftTriesPerHour = 8;
QStringList signInRateBreaches(const QList<QDateTime>& expirySignIns,
                               const QList<QDateTime>& restarts);

}  // namespace velmora::test
