/*
 * Simulates the home around the router: which devices are present and on which address, how long
 * the router refuses or stays silent, and which rules the owner set. Movements and timed faults
 * change only this state; `showRouter` copies it into the shared `ScriptedRouter`, so it has to
 * run after them and again as time passes. The other program and the owner, by contrast, change
 * the router's rules directly. A rule is an address where the router has `addressBars` and a MAC
 * elsewhere, and most methods branch on that.
 */
#include "blockworld.h"

#include "support/homenetwork.h"

namespace velmora::test {

namespace {

// The end is exclusive: at `until` itself the error is gone. No time set means no error.
std::optional<RouterError> whileBefore(const std::optional<QDateTime>& until, const QDateTime& now,
                                       const RouterError& error) {
    if (until && now < *until)
        return error;
    return std::nullopt;
}

}  // namespace

const char* routerKindName(RouterKind kind) {
    switch (kind) {
        case RouterKind::listsEveryDevice:
            return "list of every device";
        case RouterKind::listsPresentDevices:
            return "list of present devices";
        case RouterKind::barsAddresses:
            return "FRITZ!Box address bars";
    }
    return "";
}

// Indexes 0 to 5 give .20 to .25. `comeBack` and `takeAddress` subtract the same 20 to get the
// index back, so the two must change together.
QString scheduleAddress(int index) {
    return QStringLiteral("192.168.1.%1").arg(20 + index);
}

BlockWorld::BlockWorld(RouterKind kind, std::shared_ptr<ScriptedRouter> router)
    : m_kind(kind), m_router(std::move(router)) {
    for (int i = 0; i < scheduleDevices; ++i)
        m_devices[std::size_t(i)] =
            Device{QStringLiteral("aa:00:00:00:01:%1").arg(i + 10), scheduleAddress(i), true};
    // Its address lies outside the schedule's range, so it never competes with the devices that
    // move.
    m_bystander =
        Device{QStringLiteral("aa:00:00:00:02:%1").arg(10), QStringLiteral("192.168.1.40"), true};
    // Whether `addressBars` is set is what later code tests, so it must exist before any rule is
    // made.
    if (kind == RouterKind::barsAddresses)
        m_router->addressBars.emplace();
}

// Returns copies: changing one does not change the world.
QList<BlockWorld::Device> BlockWorld::everyDevice() const {
    QList<Device> devices(m_devices.cbegin(), m_devices.cend());
    devices.append(m_bystander);
    devices.append(m_newcomers);
    return devices;
}

void BlockWorld::showRouter(const QDateTime& now) {
    // Negative once the lock is over, but `whileBefore` then drops the error built from it.
    const qint64 lockedFor = m_signInsBusyUntil ? now.secsTo(*m_signInsBusyUntil) : 0;
    m_router->refusesSignIns =
        whileBefore(m_signInsBusyUntil, now, RouterError::lockedOut(lockedFor));
    m_router->refusesChanges =
        whileBefore(m_changesBusyUntil, now, RouterError::unexpected(QStringLiteral("Busy.")));
    m_router->answers = !(m_downUntil && now < *m_downUntil);
    QSet<QString> attached;
    QMap<QString, QString> hosts;
    for (const Device& device : everyDevice()) {
        if (!device.present)
            continue;
        attached.insert(device.mac);
        hosts.insert(device.mac, device.address);
    }
    // Set for this kind alone; the other two kinds leave `attached` as it was.
    if (m_kind == RouterKind::listsPresentDevices)
        m_router->attached = attached;
    if (m_router->addressBars)
        m_router->addressBars->hosts = hosts;
    m_router->reading = reading(now);
}

QList<ARPEntry> BlockWorld::neighbours() const {
    QList<ARPEntry> rows{{QStringLiteral("192.168.1.1"), homeGatewayMAC, true}};
    for (const Device& device : everyDevice()) {
        if (device.present)
            rows.append({device.address, device.mac, true});
    }
    return rows;
}

RouterSnapshot BlockWorld::reading(const QDateTime& now) const {
    RouterSnapshot snapshot;
    snapshot.takenAt = now;
    QSet<QString> blocked;
    for (const Device& device : everyDevice()) {
        if (device.present) {
            snapshot.clients.append(RouterClient{device.mac, device.address, std::nullopt,
                                                 QStringLiteral("LAN"), std::nullopt,
                                                 std::nullopt});
        }
        // A device that is away shows as blocked only on the router that lists every device. Where
        // present devices alone are listed, its rule still stands but the reading leaves it out.
        if (ruleCovers(device) && (device.present || m_kind == RouterKind::listsEveryDevice))
            blocked.insert(device.mac);
    }
    snapshot.blocked = blocked;
    return snapshot;
}

std::optional<QString> BlockWorld::freeAddress(int preferred) const {
    for (int i = 0; i < scheduleAddresses; ++i) {
        const QString address = scheduleAddress((preferred + i) % scheduleAddresses);
        bool held = false;
        for (const Device& device : everyDevice())
            held = held || (device.present && device.address == address);
        if (!held)
            return address;
    }
    return std::nullopt;
}

void BlockWorld::place(Device& device, const QString& address) {
    device.address = address;
    device.present = true;
}

void BlockWorld::leave(int device) {
    m_devices[std::size_t(device)].present = false;
}

void BlockWorld::comeBack(int device) {
    Device& d = m_devices[std::size_t(device)];
    if (d.present)
        return;
    // The fourth part of the address gives the index: .23 becomes 3. If that address is taken the
    // device gets the next free one, and if none is free it stays away.
    const int last = d.address.section(u'.', 3).toInt() - 20;
    if (const std::optional<QString> address = freeAddress(last))
        place(d, *address);
}

void BlockWorld::move(int device, int address) {
    Device& d = m_devices[std::size_t(device)];
    const std::optional<QString> free = freeAddress(address);
    // `freeAddress` may answer with another address, so only the exact one asked for counts. The
    // device's own address is held by itself, so a move to it does nothing.
    if (d.present && free == scheduleAddress(address))
        place(d, *free);
}

void BlockWorld::takeAddress(int device, int from) {
    Device& d = m_devices[std::size_t(device)];
    const Device& away = m_devices[std::size_t(from)];
    const int index = away.address.section(u'.', 3).toInt() - 20;
    // The comparison fails when a third device already holds the address. The device that is away
    // keeps it as its last address, and `comeBack` will then look for another.
    if (d.present && !away.present && freeAddress(index) == away.address)
        place(d, away.address);
}

// Ends the faults and brings the devices back, but leaves the rules as they stand. The router's
// refusals and silence last until the next `showRouter`, which reads the times cleared here.
void BlockWorld::heal() {
    for (int i = 0; i < scheduleDevices; ++i)
        comeBack(i);
    m_signInsBusyUntil.reset();
    m_changesBusyUntil.reset();
    m_downUntil.reset();
    m_router->signInFailures.clear();
    m_router->changeFailures.clear();
    m_router->failuresAfterChange.clear();
    m_router->readBackFailures.clear();
    m_router->snapshotFailures.clear();
}

// Gives each barred or recorded address without a host a new device, since the box keeps no entry
// for an address nobody holds and its bar could not be lifted. Devices should be back first, or a
// newcomer may take the address one of them would return to.
void BlockWorld::fillBarredAddresses(const QMap<QString, BlockEntry>& records) {
    if (!m_router->addressBars)
        return;
    QSet<QString> addresses = m_router->addressBars->barred;
    for (const BlockEntry& record : records) {
        if (record.address)
            addresses.insert(*record.address);
    }
    for (const QString& address : addresses) {
        // `everyDevice` is asked anew for each address, so newcomers added earlier in the loop
        // count as holders.
        bool held = false;
        for (const Device& device : everyDevice())
            held = held || (device.present && device.address == address);
        if (!held) {
            m_newcomers.append(Device{
                QStringLiteral("aa:00:00:00:03:%1").arg(10 + m_newcomers.size()), address, true});
        }
    }
}

// A later call replaces the earlier end, even with a sooner one; the same holds for the two
// methods below.
void BlockWorld::refuseSignIns(const QDateTime& now, int minutes) {
    m_signInsBusyUntil = now.addSecs(minutes * 60);
}

void BlockWorld::refuseChanges(const QDateTime& now, int minutes) {
    m_changesBusyUntil = now.addSecs(minutes * 60);
}

void BlockWorld::goDown(const QDateTime& now, int minutes) {
    m_downUntil = now.addSecs(minutes * 60);
}

bool BlockWorld::ruleCovers(const Device& device) const {
    // A bar covers whoever holds the address now, so a device that is away is not covered even if
    // its last address is barred. Rules by MAC hold whether the device is present or not.
    if (m_router->addressBars)
        return device.present && m_router->addressBars->barred.contains(device.address);
    return m_router->blocked.contains(device.mac);
}

bool BlockWorld::holdsRule(const QString& rule) const {
    if (m_router->addressBars)
        return m_router->addressBars->barred.contains(rule);
    return m_router->blocked.contains(rule);
}

// Makes the block directly on the router and returns whether it was made. `address` is written
// only on success: emptied where rules go by MAC, else set to the address barred.
bool BlockWorld::otherProgramBlocks(int device, const QMap<QString, BlockEntry>& records,
                                    std::optional<QString>& address) {
    const Device& d = m_devices[std::size_t(device)];
    // These flags are as the last `showRouter` left them, so they follow the time given there.
    if (!m_router->answers || m_router->refusesSignIns || m_router->refusesChanges)
        return false;
    if (!m_router->addressBars) {
        m_router->blocked.insert(d.mac);
        address.reset();
        return true;
    }
    if (!d.present)
        return false;
    // As this program does: the bar of the device's earlier block, on an address it no longer
    // holds, goes first, or nothing would be left to lift it.
    const std::optional<QString> earlier = records.value(d.mac).address;
    // Leaves before changing anything when the old bar cannot be lifted. With a record on .20, the
    // device now on .23 and nobody on .20, both the bar and the device's new address stay as they
    // were.
    if (earlier && *earlier != d.address && m_router->addressBars->barred.contains(*earlier)) {
        if (m_router->addressBars->holder(*earlier).isEmpty())
            return false;
        m_router->addressBars->barred.remove(*earlier);
    }
    m_router->addressBars->barred.insert(d.address);
    address = d.address;
    return true;
}

bool BlockWorld::otherProgramUnblocks(int device, const QMap<QString, BlockEntry>& records) {
    const Device& d = m_devices[std::size_t(device)];
    if (!m_router->answers || m_router->refusesSignIns || m_router->refusesChanges)
        return false;
    if (!m_router->addressBars) {
        m_router->blocked.remove(d.mac);
        return true;
    }
    // Empty both when there is no record and when the record has no address; the device's present
    // address then stands in.
    std::optional<QString> address = records.value(d.mac).address;
    if (!address && d.present) {
        address = d.address;
        for (auto record = records.cbegin(); record != records.cend(); ++record) {
            // The bar on this address belongs to another device's record. It stays, and the
            // unblock still counts as done, since this device has no bar of its own to lift.
            if (record.key() != d.mac && record->address == address)
                return true;
        }
    }
    // The box keeps no entry for an address no host holds: the bar stays, and so does the record.
    if (!address || m_router->addressBars->holder(*address).isEmpty())
        return false;
    m_router->addressBars->barred.remove(*address);
    return true;
}

// Where rules go by MAC the rule is put on the bystander, which no step of a schedule blocks, and
// `address` is not used.
void BlockWorld::ownerBlocks(int address, const QMap<QString, BlockEntry>& records) {
    if (!m_router->addressBars) {
        m_router->blocked.insert(m_bystander.mac);
        m_ownerRules.insert(m_bystander.mac);
        return;
    }
    const QString barred = scheduleAddress(address);
    // One flag per address: a bar ours may stand on too is not the owner's alone.
    if (m_router->addressBars->barred.contains(barred))
        return;
    for (const BlockEntry& record : records) {
        if (record.address == barred)
            return;
    }
    m_router->addressBars->barred.insert(barred);
    m_ownerRules.insert(barred);
}

// Notes every string that may name a rule of this device, on either sort of router. After a move
// the two addresses differ: recorded on .20 and now on .23, both are noted. The set only grows
// here, so a rule once touched stays so.
void BlockWorld::touchedBySchedule(int device, const std::optional<BlockEntry>& record) {
    const Device& d = m_devices[std::size_t(device)];
    m_touchedRules.insert(d.mac);
    if (d.present)
        m_touchedRules.insert(d.address);
    if (record && record->address)
        m_touchedRules.insert(*record->address);
}

}  // namespace velmora::test
