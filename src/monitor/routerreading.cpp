#include "monitor/routerreading.h"

#include <algorithm>

namespace velmora {

namespace {

const RouterLink* linkWithID(const QList<RouterLink>& links, const QString& id) {
    const auto found = std::find_if(links.cbegin(), links.cend(),
                                    [&](const RouterLink& link) { return link.id == id; });
    return found == links.cend() ? nullptr : &*found;
}

}  // namespace

QList<RouterLinkUsage> linkUsages(const std::optional<RouterSnapshot>& previous,
                                  const RouterSnapshot& next) {
    QList<RouterLinkUsage> usages;
    for (const RouterLink& link : next.links) {
        RouterLinkUsage usage{link, 0, 0};
        const RouterLink* old = previous ? linkWithID(previous->links, link.id) : nullptr;
        if (old && link.bytesToDevices >= old->bytesToDevices &&
            link.bytesFromDevices >= old->bytesFromDevices) {
            // A clock set back, or two readings within a second, must not give huge rates.
            const double seconds =
                std::max(1.0, previous->takenAt.msecsTo(next.takenAt) / 1000.0);
            usage.downloadRate = static_cast<double>(link.bytesToDevices - old->bytesToDevices) / seconds;
            usage.uploadRate = static_cast<double>(link.bytesFromDevices - old->bytesFromDevices) / seconds;
        }
        usages.append(usage);
    }
    return usages;
}

QMap<QString, BlockEntry> blocksStillOnRouter(const QMap<QString, BlockEntry>& blocks,
                                              const RouterSnapshot& reading) {
    if (!reading.blocked)
        return blocks;
    QSet<QString> listed;
    for (const RouterClient& client : reading.clients)
        listed.insert(client.mac);
    QMap<QString, BlockEntry> kept;
    for (auto entry = blocks.cbegin(); entry != blocks.cend(); ++entry) {
        if (reading.blocked->contains(entry.key()) || !listed.contains(entry.key()))
            kept.insert(entry.key(), entry.value());
    }
    return kept;
}

}  // namespace velmora
