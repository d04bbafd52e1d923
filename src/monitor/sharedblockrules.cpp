#include "monitor/networkmonitor.h"

namespace velmora {

bool NetworkMonitor::ruleAddressShared(const QString& mac) const {
    if (!m_history || !m_history->blocks)
        return false;
    const std::optional<QString> address = m_history->blocks->value(mac).address;
    if (!address)
        return false;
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
    for (auto entry = m_history->blocks->cbegin(); entry != m_history->blocks->cend(); ++entry) {
        if (entry.key() != mac &&
            (entry->address == address || (!entry->address && holder == entry.key())))
            return true;
    }
    return false;
}

QCoro::Task<> NetworkMonitor::takeInRecordsBeforeLift(QString mac, bool whateverTheRecord) {
    // A save lays this program's records over the file's and takes in the file's: another
    // program may have blocked a device at the same address, blocked this very device, or lifted
    // its block. A save that cannot be made now leaves the records as this program knows them;
    // the writer keeps trying.
    if ((whateverTheRecord || recordedRuleAddress(mac)) && !isChangingNetwork())
        co_await saveHistoryNow();
}

bool NetworkMonitor::dropRecordOnSharedAddress(const QString& mac) {
    if (!m_history || !ruleAddressShared(mac))
        return false;
    recordBlocks(m_history->networkID, recordRemoval(mac));
    changeMade(mac);
    // Shown blocked now only where the router's last reading lists it so: the rule that stays
    // bars whoever holds its address.
    const bool listedBlocked =
        m_routerSnapshot && m_routerSnapshot->blocked && m_routerSnapshot->blocked->contains(mac);
    if (m_blockedMACs.contains(mac) && !listedBlocked) {
        QSet<QString> shown = m_blockedMACs;
        shown.remove(mac);
        setBlockedMACs(std::move(shown));
    }
    return true;
}

}  // namespace velmora
