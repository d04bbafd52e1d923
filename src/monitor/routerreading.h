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

// The block records whose MAC the router still blocks.
QMap<QString, BlockEntry> blocksStillOnRouter(const QMap<QString, BlockEntry>& blocks,
                                              const QSet<QString>& blocked);

}  // namespace velmora
