// Blocking devices, which the gateway knows only by address: each MAC is looked up in the LAN
// device list, and its address's block rule in the IP filter says whether it is blocked.
//
// The device list can still show a departed device at an address another device holds now, so
// an address belongs to a device only when that device alone shows it, or is the only one of
// those showing it that is online. An address nobody owns is never acted on by guess.

#include "router/drivers/huaweipaths.h"
#include "router/drivers/huaweirouter.h"

#include "router/addressrules.h"
#include "router/routererror.h"

#include <algorithm>

namespace velmora {

namespace {

using DeviceEntry = HuaweiRouter::DeviceEntry;

// The MAC of the device that holds `address` now, or none when that cannot be told.
std::optional<QString> addressOwner(const QList<DeviceEntry>& devices, const QString& address) {
    QList<const DeviceEntry*> showing;
    QList<const DeviceEntry*> onlineShowing;
    for (const DeviceEntry& device : devices) {
        if (device.ip != address)
            continue;
        showing.append(&device);
        if (device.online)
            onlineShowing.append(&device);
    }
    if (showing.size() == 1)
        return showing.first()->mac;
    if (onlineShowing.size() == 1)
        return onlineShowing.first()->mac;
    return std::nullopt;
}

// The address of the device with `mac`, when the device owns it.
std::optional<QString> ownedAddress(const QList<DeviceEntry>& devices, const QString& mac) {
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const DeviceEntry& entry) { return entry.mac == mac; });
    if (device == devices.end() || !device->ip || addressOwner(devices, *device->ip) != mac)
        return std::nullopt;
    return device->ip;
}

bool isAppBlockRule(const HuaweiRouter::IPFilterRule& rule) {
    return HuaweiRouter::isSingleAddressBlockRule(rule) &&
           rule.name.startsWith(HuaweiRouter::blockRuleNamePrefix);
}

RouterError unmatchedRules() {
    return RouterError::unexpected(
        QStringLiteral("Couldn't match the router's blocked addresses to its devices."));
}

RouterError noAddressToBlock() {
    return RouterError::unexpected(QStringLiteral(
        "The router doesn't show an IP address for this device right now, so it can't be "
        "blocked."));
}

}  // namespace

QCoro::Task<QList<HuaweiRouter::DeviceEntry>> HuaweiRouter::readDevices() {
    const RouterHTTP::Response page = co_await getPage(huaweipaths::deviceList);
    checkDataPage(page.status, page.body);
    co_return parseLanDevices(page.body);
}

QSet<QString> HuaweiRouter::blockedDevices(const IPFilterState& filter,
                                           const QList<DeviceEntry>& devices) {
    const QSet<QString> addresses = blockedIPs(filter);
    QSet<QString> macs;
    if (addresses.isEmpty())
        return macs;
    // Rules in force but no device at all: more likely a list the gateway failed to fill than a
    // network where every blocked device left. Saying "nobody is blocked" would make the
    // monitor drop its block records.
    if (devices.isEmpty())
        throw unmatchedRules();
    for (const QString& address : addresses)
        if (const std::optional<QString> owner = addressOwner(devices, address))
            macs.insert(*owner);
    return macs;
}

RuleHolders HuaweiRouter::ruleHolders(const IPFilterState& filter,
                                      const QList<DeviceEntry>& devices) {
    RuleHolders holders;
    for (const IPFilterRule& rule : filter.rules)
        if (isAppBlockRule(rule))
            holders.insert(rule.sourceStart, addressOwner(devices, rule.sourceStart));
    return holders;
}

QCoro::Task<QSet<QString>> HuaweiRouter::blockedMACs() {
    const IPFilterState filter = co_await readIPFilter();
    noteBlockListShows(std::nullopt);
    if (blockedIPs(filter).isEmpty())
        co_return QSet<QString>();
    const QList<DeviceEntry> devices = co_await readDevices();
    // A rule names an address: the list tells only of the devices that own one now.
    QSet<QString> owners;
    for (const DeviceEntry& device : devices)
        if (ownedAddress(devices, device.mac))
            owners.insert(device.mac);
    noteBlockListShows(std::move(owners));
    co_return blockedDevices(filter, devices);
}

QCoro::Task<std::optional<QString>> HuaweiRouter::addressToBlock(QString mac) {
    m_plannedBlock.reset();
    const QList<DeviceEntry> devices = co_await readDevices();
    const std::optional<QString> address = ownedAddress(devices, mac);
    if (!address)
        throw noAddressToBlock();
    m_plannedBlock = std::pair(mac, *address);
    co_return address;
}

QCoro::Task<> HuaweiRouter::block(QString mac, QString name) {
    std::optional<QString> address;
    // The address the caller has recorded is the one the rule is made for.
    if (m_plannedBlock && m_plannedBlock->first == mac) {
        address = m_plannedBlock->second;
    } else {
        const QList<DeviceEntry> devices = co_await readDevices();
        address = ownedAddress(devices, mac);
    }
    m_plannedBlock.reset();
    if (!address)
        throw noAddressToBlock();
    co_await blockIP(*address, name);
    m_blockedAddress = address;
}

QCoro::Task<> HuaweiRouter::unblock(QString mac) {
    const QList<DeviceEntry> devices = co_await readDevices();
    if (const std::optional<QString> address = ownedAddress(devices, mac)) {
        co_await unblockIP(*address);
        co_return;
    }
    // Without an address of its own the device's rule cannot be told from another absent
    // device's. Nothing is deleted by guess: while one of our rules has no owner it may be this
    // device's, so the unblock fails and is tried again later.
    const IPFilterState state = co_await readIPFilter();
    const bool ownerlessAppRule =
        std::any_of(state.rules.begin(), state.rules.end(), [&](const IPFilterRule& rule) {
            return isAppBlockRule(rule) && !addressOwner(devices, rule.sourceStart);
        });
    if (ownerlessAppRule)
        throw RouterError::unexpected(QStringLiteral(
            "The router doesn't show an IP address for this device right now, so its block can't "
            "be lifted."));
}

QCoro::Task<> HuaweiRouter::unblockAt(QString mac, QString address) {
    const QList<DeviceEntry> devices = co_await readDevices();
    const std::optional<QString> current = ownedAddress(devices, mac);
    if (current)
        co_await unblockIP(*current);
    if (current == address)
        co_return;
    // The device left or moved: the rule made for its block still stands on the address it had,
    // and blocks whoever holds that address now or next. Only the app's own rules go; a user's
    // rule for the address is not this block's.
    co_await deleteBlockRules(address, true);
}

QCoro::Task<> HuaweiRouter::unblockRecorded(QString mac, RecordedBlocks others) {
    const QList<DeviceEntry> devices = co_await readDevices();
    QSet<QString> shown;
    QSet<QString> holding;
    for (const DeviceEntry& device : devices) {
        if (device.ip) {
            shown.insert(*device.ip);
            holding.insert(device.mac);
        }
    }
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const DeviceEntry& entry) { return entry.mac == mac; });
    if (device != devices.end() && device->ip) {
        const QString address = *device->ip;
        const std::optional<QString> owner = addressOwner(devices, address);
        if (owner == mac) {
            co_await unblockIP(address);
        } else if (!owner && !recordAccountsForRule(address, std::nullopt, others, holding)) {
            // Shown by stale entries only: the device's claim to the address is as good as any.
            co_await deleteBlockRules(address, true);
        }
        // A rule left at an address the device held before cannot be told from another absent
        // device's: it is left to the sweep of a block whose device has no address to hold.
        co_return;
    }
    // The device shows no address: its rule may stand wherever the device was. A rule of ours at
    // an address a listed device shows stands for that device's block (made perhaps by the app on
    // another computer, or recorded in another network's history for this gateway) and stays;
    // one at an address nobody shows goes, unless another record accounts for it.
    const IPFilterState filter = co_await readIPFilter();
    QStringList swept;
    for (const IPFilterRule& rule : filter.rules) {
        const QString& address = rule.sourceStart;
        if (isAppBlockRule(rule) && !shown.contains(address) && !swept.contains(address) &&
            !recordAccountsForRule(address, std::nullopt, others, holding))
            swept.append(address);
    }
    // An empty list is more likely one the gateway failed to fill than a network without a
    // single device, and would have every rule of ours lifted.
    if (!swept.isEmpty() && devices.isEmpty())
        throw unmatchedRules();
    for (const QString& address : swept)
        co_await deleteBlockRules(address, true);
}

}  // namespace velmora
