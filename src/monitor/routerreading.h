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
QMap<QString, BlockEntry> blocksStillOnRouter(const QMap<QString, BlockEntry>& blocks,
                                              const RouterSnapshot& reading);

}  // namespace velmora
