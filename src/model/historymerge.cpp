#include "model/historymerge.h"

#include <QSet>

#include <algorithm>

namespace velmora {

namespace {

// The value of one side when only it changed it; `conflict` when both changed it (or both added
// it, when there is no `base`) in different ways.
template <typename T>
const T& pick(const T* base, const T& ours, const T& theirs, const T& conflict) {
    if (ours == theirs)
        return ours;
    if (base && ours == *base)
        return theirs;
    if (base && theirs == *base)
        return ours;
    return conflict;
}

template <typename K, typename T>
const T* find(const QMap<K, T>& map, const K& key) {
    const auto it = map.constFind(key);
    return it == map.cend() ? nullptr : &*it;
}

template <typename T>
const T* find(const std::optional<QMap<QString, T>>& map, const QString& key) {
    return map ? find(*map, key) : nullptr;
}

// An open period (no end) outlasts any closed one.
std::optional<QDateTime> laterEnd(const std::optional<QDateTime>& a,
                                  const std::optional<QDateTime>& b) {
    if (!a || !b)
        return std::nullopt;
    return std::max(*a, *b);
}

using SessionsByStart = QMap<QDateTime, std::optional<QDateTime>>;

SessionsByStart byStart(const QList<ConnectionSession>& sessions) {
    SessionsByStart map;
    for (const ConnectionSession& session : sessions)
        map.insert(session.start, session.end);
    return map;
}

QList<ConnectionSession> mergeSessions(const QList<ConnectionSession>* base,
                                       const QList<ConnectionSession>& ours,
                                       const QList<ConnectionSession>& theirs) {
    if (ours == theirs || (base && theirs == *base))
        return ours;
    if (base && ours == *base)
        return theirs;
    const SessionsByStart before = base ? byStart(*base) : SessionsByStart();
    const SessionsByStart mine = byStart(ours);
    const SessionsByStart other = byStart(theirs);
    SessionsByStart joined;
    for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
        const auto* was = find(before, it.key());
        const auto* kept = find(other, it.key());
        if (kept)
            joined.insert(it.key(), pick(was, it.value(), *kept, laterEnd(it.value(), *kept)));
        else if (!was)
            joined.insert(it.key(), it.value());
        // A period the other side dropped stays dropped, even where this side went on with it:
        // the device was forgotten there (or the period passed the bound on their number).
    }
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        if (!mine.contains(it.key()) && !before.contains(it.key()))
            joined.insert(it.key(), it.value());
    }

    // Each side may have opened its own period for the same stay.
    QList<ConnectionSession> sessions;
    for (auto it = joined.cbegin(); it != joined.cend(); ++it) {
        if (!sessions.isEmpty() && (!sessions.last().end || it.key() <= *sessions.last().end))
            sessions.last().end = laterEnd(sessions.last().end, it.value());
        else
            sessions.append(ConnectionSession{it.key(), it.value()});
    }
    if (sessions.size() > maxSessionsPerDevice)
        sessions.remove(0, sessions.size() - maxSessionsPerDevice);
    return sessions;
}

Device mergeDevice(const Device* base, const Device& ours, const Device& theirs) {
    if (base && ours == *base)
        return theirs;
    if (base && theirs == *base)
        return ours;
    // What the sightings found goes with the side that saw the device last.
    const Device& fresher = theirs.lastSeen > ours.lastSeen ? theirs : ours;
    Device merged = ours;
    const auto observed = [&](auto member) {
        merged.*member =
            pick(base ? &(base->*member) : nullptr, ours.*member, theirs.*member, fresher.*member);
    };
    // Where both named it, ours; where only one did (a device new to both), that one.
    const auto written = [&](auto member) {
        const auto& named = base || (ours.*member).has_value() ? ours.*member : theirs.*member;
        merged.*member =
            pick(base ? &(base->*member) : nullptr, ours.*member, theirs.*member, named);
    };
    observed(&Device::ip);
    observed(&Device::hostname);
    observed(&Device::bonjourName);
    observed(&Device::bonjourHost);
    observed(&Device::netbiosName);
    observed(&Device::routerName);
    observed(&Device::routerLink);
    observed(&Device::routerUsage);
    observed(&Device::model);
    observed(&Device::services);
    observed(&Device::vendor);
    observed(&Device::missedScans);
    observed(&Device::lastNameLookup);
    observed(&Device::isThisMac);
    observed(&Device::isGateway);
    written(&Device::customName);
    written(&Device::kindOverride);
    // A first sighting only one side changed is that side's: a device forgotten and seen again
    // there starts anew, and its old first sighting must not come back from the other.
    const QDateTime earliest = std::min(ours.firstSeen, theirs.firstSeen);
    const QDateTime latest = std::max(ours.lastSeen, theirs.lastSeen);
    merged.firstSeen =
        pick(base ? &base->firstSeen : nullptr, ours.firstSeen, theirs.firstSeen, earliest);
    merged.lastSeen = pick(base ? &base->lastSeen : nullptr, ours.lastSeen, theirs.lastSeen, latest);
    merged.sessions =
        mergeSessions(base ? &base->sessions : nullptr, ours.sessions, theirs.sessions);
    return merged;
}

bool userChanged(const Device& base, const Device& device) {
    return device.customName != base.customName || device.kindOverride != base.kindOverride;
}

QMap<QString, Device> mergeDevices(const QMap<QString, Device>& base,
                                   const QMap<QString, Device>& ours,
                                   const QMap<QString, Device>& theirs) {
    // Cheap where nothing changed here: the two share their data. The file read back shares
    // none with either, so it is compared device by device below, not as a whole.
    if (ours == base)
        return theirs;
    QMap<QString, Device> merged = theirs;
    for (auto it = ours.cbegin(); it != ours.cend(); ++it) {
        const Device* was = find(base, it.key());
        const Device* other = find(theirs, it.key());
        if (was && *was == *it)
            continue;  // theirs as it is, or forgotten there
        if (other)
            merged.insert(it.key(), mergeDevice(was, *it, *other));
        else if (!was || userChanged(*was, *it))
            merged.insert(it.key(), *it);
    }
    // Forgotten here: gone, unless the other side named it since.
    for (auto it = base.cbegin(); it != base.cend(); ++it) {
        if (ours.contains(it.key()))
            continue;
        const Device* other = find(theirs, it.key());
        if (other && !userChanged(*it, *other))
            merged.remove(it.key());
    }
    return merged;
}

std::optional<QMap<QString, BlockEntry>> mergeBlocks(
    const std::optional<QMap<QString, BlockEntry>>& base,
    const std::optional<QMap<QString, BlockEntry>>& ours,
    const std::optional<QMap<QString, BlockEntry>>& theirs) {
    if (ours == theirs || theirs == base)
        return ours;
    if (ours == base)
        return theirs;
    QSet<QString> macs;
    for (const auto* map : {&base, &ours, &theirs}) {
        if (*map)
            macs.unite(QSet<QString>((*map)->keyBegin(), (*map)->keyEnd()));
    }
    const auto same = [](const BlockEntry* a, const BlockEntry* b) {
        return a == b || (a && b && *a == *b);
    };
    QMap<QString, BlockEntry> merged;
    for (const QString& mac : std::as_const(macs)) {
        const BlockEntry* was = find(base, mac);
        const BlockEntry* mine = find(ours, mac);
        const BlockEntry* other = find(theirs, mac);
        const BlockEntry* kept;
        if (same(mine, was))
            kept = other;
        else if (same(other, was) || !other)
            kept = mine;
        else if (!mine)
            kept = other;
        else
            kept = other->createdAt > mine->createdAt ? other : mine;
        if (kept)
            merged.insert(mac, *kept);
    }
    // An empty map is written as such, once there is one.
    const bool had = base.has_value();
    const bool has = ours.has_value();
    const bool found = theirs.has_value();
    if (merged.isEmpty() && !pick(&had, has, found, true))
        return std::nullopt;
    return merged;
}

}  // namespace

NetworkHistory mergeHistories(const NetworkHistory& base, const NetworkHistory& ours,
                              const NetworkHistory& theirs) {
    NetworkHistory merged = ours;
    merged.ssid = pick(&base.ssid, ours.ssid, theirs.ssid, ours.ssid);
    merged.devices = mergeDevices(base.devices, ours.devices, theirs.devices);
    merged.blocks = mergeBlocks(base.blocks, ours.blocks, theirs.blocks);
    return merged;
}

}  // namespace velmora
