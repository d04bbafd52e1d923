#pragma once

#include "model/networkhistory.h"
#include "router/routersnapshot.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora {

// The links of `next` with their rates since `previous`: bytes per second over the time between
// the two readings, counted as at least one second. A link new since the previous reading, or
// one whose counters fell (the router restarted or they wrapped), gets no rates.
QList<RouterLinkUsage> linkUsages(const std::optional<RouterSnapshot>& previous,
                                  const RouterSnapshot& next);

// The block records the reading leaves standing: all but those of devices it lists among its
// clients without listing them as blocked. Many routers list only the devices attached now, so a
// blocked device that is away says nothing about its block. A reading without a blocked list
// leaves every record.
//
// Where the router blocks by address, a record also stands while a rule of ours may be its: the
// rule for the record's address, or, for a record without one, a rule no other record accounts
// for; where the reading lists no rules, while the device is listed at another address than its
// record's. The device may have moved, and the rule left behind blocks whoever holds the address;
// the record is what lifts it.
QMap<QString, BlockEntry> blocksStillOnRouter(const QMap<QString, BlockEntry>& blocks,
                                              const RouterSnapshot& reading);

// What a reading shows as blocked: its blocked list, and the recorded blocks of devices it does
// not list among its clients. Such a list says nothing of a device that is away, and its record
// stands for that reason; shown as blocked, the block can still be lifted by hand.
QSet<QString> blockedAsShown(const QMap<QString, BlockEntry>& blocks, const RouterSnapshot& reading);

// The records of `blocks` other than that of `mac`, as a router that blocks by address sees them.
RecordedBlocks otherRecordedBlocks(const QMap<QString, BlockEntry>& blocks, const QString& mac);

}  // namespace velmora
