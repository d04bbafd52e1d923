/*
 * Judges the end of a schedule by comparing three accounts of the blocks: the rules the router
 * holds, the records, and the devices shown as blocked. `endStateBreaches` matches rules to
 * records in both directions, then looks at the owner's rules and at what is shown, and gathers
 * every breach it finds. `signInRateBreaches` works on times alone and returns at the first hour
 * that goes over its limit. Nothing here changes the world.
 */
#include "blockinvariants.h"

#include <algorithm>

namespace velmora::test {

namespace {

// Whether a record accounts for the router's rule: the record's own MAC, or its address's bar;
// a record without an address stands for the bar on its device's address now.
bool recordHoldsRule(const BlockWorld& world, const QString& mac, const BlockEntry& record,
                     const QString& rule) {
    if (world.kind() != RouterKind::barsAddresses)
        return mac == rule;
    if (record.address)
        return *record.address == rule;
    // A device that is away matches no rule here, so its record without an address counts as
    // holding none.
    for (const BlockWorld::Device& device : world.everyDevice()) {
        if (device.mac == mac)
            return device.present && device.address == rule;
    }
    return false;
}

// The strings are addresses on a router with address bars and MACs on the others;
// `recordHoldsRule` must read them the same way.
QSet<QString> rulesOnRouter(const BlockWorld& world) {
    const ScriptedRouter& router = world.router();
    return router.addressBars ? router.addressBars->barred : router.blocked;
}

qsizetype countWithin(const QList<QDateTime>& times, const QDateTime& from, const QDateTime& to) {
    // The span is half open: a time exactly at `to` falls outside it.
    return std::count_if(times.cbegin(), times.cend(),
                         [&](const QDateTime& time) { return time >= from && time < to; });
}

}  // namespace

QStringList endStateBreaches(const BlockWorld& world, const QMap<QString, BlockEntry>& records,
                             const QSet<QString>& shown, const QDateTime& now) {
    QStringList breaches;
    for (const QString& rule : rulesOnRouter(world)) {
        bool owned = world.ownerRules().contains(rule);
        for (auto record = records.cbegin(); record != records.cend(); ++record)
            owned = owned || recordHoldsRule(world, record.key(), *record, rule);
        if (!owned)
            breaches.append(QStringLiteral("rule ") + rule +
                            QStringLiteral(" on the router belongs to no record nor the owner"));
    }
    for (auto record = records.cbegin(); record != records.cend(); ++record) {
        const QString& mac = record.key();
        // A block without `until` never ends; one that ends exactly at `now` already counts as
        // ended.
        if (record->until && *record->until <= now)
            breaches.append(QStringLiteral("the block of ") + mac +
                            QStringLiteral(" has ended but its record stays"));
        // Kept in a local because each call returns a new set: `cbegin` and `cend` from two calls
        // would belong to different containers.
        const QSet<QString> rules = rulesOnRouter(world);
        const bool held = std::any_of(rules.cbegin(), rules.cend(), [&](const QString& rule) {
            return recordHoldsRule(world, mac, *record, rule);
        });
        if (!held)
            breaches.append(QStringLiteral("the record of ") + mac +
                            QStringLiteral(" has no rule on the router"));
    }
    for (const QString& rule : world.untouchedOwnerRules()) {
        if (!world.holdsRule(rule))
            breaches.append(QStringLiteral("the owner's rule ") + rule +
                            QStringLiteral(" was lifted"));
    }
    for (const BlockWorld::Device& device : world.everyDevice()) {
        const bool covered = world.ruleCovers(device);
        // Compared for every device, also those no schedule blocks, so an owner's rule that covers
        // a device must show as well.
        if (shown.contains(device.mac) != covered) {
            breaches.append(device.mac +
                            (covered ? QStringLiteral(" is blocked but shown free")
                                     : QStringLiteral(" is free but shown blocked")) +
                            (records.contains(device.mac) ? QStringLiteral(" (recorded)")
                                                          : QStringLiteral(" (no record)")));
        }
    }
    return breaches;
}

QStringList signInRateBreaches(const QList<QDateTime>& expirySignIns,
                               const QList<QDateTime>& restarts) {
    for (const QDateTime& start : expirySignIns) {
        const QDateTime end = start.addSecs(3600);
        const qsizetype made = countWithin(expirySignIns, start, end);
        // With 8 tries and 3 devices, 24 sign-ins are allowed; one restart within the same hour
        // makes it 48. A restart before `start` adds nothing.
        const qsizetype allowed =
            liftTriesPerHour * scheduleDevices * (1 + countWithin(restarts, start, end));
        if (made > allowed)
            return {QStringLiteral("%1 expiry sign-ins in the hour from %2, where %3 are allowed")
                        .arg(made)
                        .arg(start.toString(Qt::ISODate))
                        .arg(allowed)};
    }
    return {};
}

}  // namespace velmora::test
