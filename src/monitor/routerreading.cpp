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

namespace {

// Whether a rule of ours on the router may be the block of `mac`'s record.
bool ruleMayBeRecords(const QMap<QString, BlockEntry>& blocks, const QString& mac,
                      const RouterSnapshot& reading, const QSet<QString>& holding) {
    if (!reading.ruleHolders)
        return false;
    const std::optional<QString>& address = blocks.value(mac).address;
    if (address)
        return reading.ruleHolders->contains(*address);
    const RecordedBlocks others = otherRecordedBlocks(blocks, mac);
    for (auto rule = reading.ruleHolders->cbegin(); rule != reading.ruleHolders->cend(); ++rule) {
        if (!recordAccountsForRule(rule.key(), rule.value(), others, holding))
            return true;
    }
    return false;
}

// Whether the reading lists a host at the address the block was made for, and that host not as
// blocked: the rule there is gone, wherever the device is.
bool recordedAddressShownFree(const BlockEntry& entry, const RouterSnapshot& reading) {
    if (!entry.address)
        return false;
    return std::any_of(reading.clients.cbegin(), reading.clients.cend(),
                       [&](const RouterClient& client) {
                           return client.ip == entry.address &&
                                  !reading.blocked->contains(client.mac);
                       });
}

}  // namespace

QMap<QString, BlockEntry> blocksStillOnRouter(const QMap<QString, BlockEntry>& blocks,
                                              const RouterSnapshot& reading) {
    if (!reading.blocked)
        return blocks;
    QMap<QString, std::optional<QString>> listed;
    QSet<QString> holding;
    for (const RouterClient& client : reading.clients) {
        listed.insert(client.mac, client.ip);
        if (client.ip)
            holding.insert(client.mac);
    }
    QMap<QString, BlockEntry> kept;
    for (auto entry = blocks.cbegin(); entry != blocks.cend(); ++entry) {
        if (entry->address && !reading.ruleHolders) {
            // The rule stands on the recorded address: a device away, or listed at another
            // address (which someone else may bar), says nothing of it. Whoever holds the
            // recorded address now, shown unblocked, says it is gone.
            const bool listedThere = listed.value(entry.key()) == entry->address;
            if (!recordedAddressShownFree(*entry, reading) &&
                (!listedThere || reading.blocked->contains(entry.key())))
                kept.insert(entry.key(), entry.value());
            continue;
        }
        if (reading.blocked->contains(entry.key()) || !listed.contains(entry.key()) ||
            ruleMayBeRecords(blocks, entry.key(), reading, holding))
            kept.insert(entry.key(), entry.value());
    }
    return kept;
}

QSet<QString> blockedAsShown(const QMap<QString, BlockEntry>& blocks,
                             const RouterSnapshot& reading) {
    QSet<QString> shown = reading.blocked.value_or(QSet<QString>());
    QSet<QString> listed;
    for (const RouterClient& client : reading.clients)
        listed.insert(client.mac);
    for (auto entry = blocks.cbegin(); entry != blocks.cend(); ++entry)
        if (!listed.contains(entry.key()))
            shown.insert(entry.key());
    return shown;
}

RecordedBlocks otherRecordedBlocks(const QMap<QString, BlockEntry>& blocks, const QString& mac) {
    RecordedBlocks others;
    for (auto entry = blocks.cbegin(); entry != blocks.cend(); ++entry)
        if (entry.key() != mac)
            others.insert(entry.key(), entry->address);
    return others;
}

}  // namespace velmora
