#include "monitor/monitortexts.h"
#include "monitor/networkmonitor.h"
#include "monitor/routerchangescope.h"

#include <QPointer>

namespace velmora {

bool NetworkMonitor::recordOnAddress(const QMap<QString, BlockEntry>& blocks,
                                     const QString& address, const QString& except) const {
    // The device the last reading shows at the address: a record without an address of its own
    // stands on the address its device holds.
    std::optional<QString> holder;
    if (m_routerSnapshot) {
        for (const RouterClient& client : m_routerSnapshot->clients) {
            if (client.ip == address) {
                holder = client.mac;
                break;
            }
        }
    }
    for (auto entry = blocks.cbegin(); entry != blocks.cend(); ++entry) {
        if (entry.key() != except &&
            (entry->address == address || (!entry->address && holder == entry.key())))
            return true;
    }
    return false;
}

bool NetworkMonitor::ruleAddressShared(const QString& mac) const {
    if (!m_history || !m_history->blocks)
        return false;
    const std::optional<QString> address = m_history->blocks->value(mac).address;
    return address && recordOnAddress(*m_history->blocks, *address, mac);
}

QCoro::Task<> NetworkMonitor::takeInRecordsBeforeLift(QString mac, bool whateverTheRecord) {
    // A save lays this program's records over the file's and takes in the file's: another
    // program may have blocked a device at the same address, blocked this very device, or lifted
    // its block. A save that cannot be made now leaves the records as this program knows them;
    // the writer keeps trying.
    if ((whateverTheRecord || recordedRuleAddress(mac)) && !isChangingNetwork())
        co_await saveHistoryNow();
}

void NetworkMonitor::dropShownBlock(const QString& mac) {
    // Shown blocked now only where the router's last reading lists it so: the rule that stays
    // bars whoever holds its address.
    const bool listedBlocked =
        m_routerSnapshot && m_routerSnapshot->blocked && m_routerSnapshot->blocked->contains(mac);
    if (m_blockedMACs.contains(mac) && !listedBlocked) {
        QSet<QString> shown = m_blockedMACs;
        shown.remove(mac);
        setBlockedMACs(std::move(shown));
    }
}

// Another program may be dropping its own record on the same address at this very moment, having
// seen this one's: each would leave the rule to the other, and the address would stay barred with
// no record. So the drop is written first, and the file read once it has landed: whichever of the
// two lands last finds no record left, and lifts the rule. Both may lift it; the second lift finds
// nothing to do. A drop that cannot be written, or a lift that fails, puts the record back: it is
// lifted the way any record is, retried with its back-off.
QCoro::Task<NetworkMonitor::SharedLift> NetworkMonitor::liftRecordOnSharedAddress(
    QString mac, SignInRequest request) {
    if (m_quitting || !m_history || !ruleAddressShared(mac))
        co_return SharedLift::notShared;
    const QPointer<NetworkMonitor> self(this);
    const QString networkID = m_history->networkID;
    const BlockEntry dropped = m_history->blocks->value(mac);
    const QString address = *dropped.address;
    // Quitting waits for the lift, or for the record put back.
    const RouterChangeScope lifting(*this);
    const bool shown = m_blockedMACs.contains(mac);

    recordBlocks(networkID, recordRemoval(mac));
    changeMade(mac);
    dropShownBlock(mac);
    QCoro::Task<std::optional<QString>> dropping = m_historyWriter->flush(networkID);
    const std::optional<QString> notDropped = co_await std::move(dropping);
    if (!self)
        co_return SharedLift::failed;
    if (notDropped) {
        putRecordBack(networkID, mac, dropped, shown);
        setBlockError(monitortexts::unblockNotRecorded(*notDropped, historyFolder(networkID)));
        co_return SharedLift::failed;
    }

    QCoro::Task<NetworkHistory> loading = m_historyWriter->loadFile(networkID);
    const NetworkHistory stored = co_await std::move(loading);
    if (!self)
        co_return SharedLift::failed;
    // Any record: the device itself may have been blocked there anew by another program.
    if (stored.blocks && recordOnAddress(*stored.blocks, address, QString()))
        co_return SharedLift::ruleStays;

    // The record is gone by now: the change carries the address its rule was made for.
    RouterChange liftAt = [self, mac, address](RouterDriver& driver) {
        if (self)
            self->m_changeLiftsAtAddress = true;
        return driver.unblockAt(mac, address);
    };
    BlockRecord nothingToRecord;
    const bool lifted = co_await runRouterChange(mac, std::move(liftAt), std::move(nothingToRecord),
                                                 false, RecordTime::afterChange, request);
    if (!self)
        co_return SharedLift::failed;
    if (lifted)
        co_return SharedLift::lifted;
    putRecordBack(networkID, mac, dropped, shown);
    co_return SharedLift::failed;
}

void NetworkMonitor::putRecordBack(const QString& networkID, const QString& mac,
                                   const BlockEntry& entry, bool shownBlocked) {
    // Not over a block of the device made meanwhile.
    recordBlocks(networkID, [mac, entry](NetworkHistory& history) {
        QMap<QString, BlockEntry> blocks = history.blocks.value_or(QMap<QString, BlockEntry>());
        if (blocks.contains(mac))
            return;
        blocks.insert(mac, entry);
        history.blocks = std::move(blocks);
    });
    // Shown as it was before the drop, until a reading says otherwise.
    if (shownBlocked && m_history && m_history->networkID == networkID &&
        !m_blockedMACs.contains(mac)) {
        QSet<QString> shown = m_blockedMACs;
        shown.insert(mac);
        setBlockedMACs(std::move(shown));
    }
}

}  // namespace velmora
