#include "monitor/networkmonitor.h"

#include <QPointer>

namespace velmora {

namespace {

bool hasEnded(const BlockEntry& entry, const QDateTime& now) {
    return entry.until && *entry.until <= now;
}

}  // namespace

// The router keeps a temporary block until this program lifts it, so every pass lifts whatever
// ran out, also while the program was not running. A failed lift keeps its record for the next
// pass. The pass takes the MACs as they were when it began, but judges each record as it stands
// when its turn comes: a block the user renewed or lifted while the pass waited for the router is
// not lifted on the strength of its old end.
QCoro::Task<> NetworkMonitor::expireBlocks() {
    // While a scan moves to another network the history may be the one just left; the scan lifts
    // what is due once it has the new one.
    if (!m_history || !m_history->blocks || isChangingNetwork() || !storedSignIn())
        co_return;
    const QPointer<NetworkMonitor> self(this);
    const QDateTime now = m_clock.now();
    const QStringList macs = m_history->blocks->keys();
    for (const QString& mac : macs) {
        const std::optional<BlockEntry> current =
            m_history && m_history->blocks && m_history->blocks->contains(mac)
                ? std::optional(m_history->blocks->value(mac))
                : std::nullopt;
        // A change under way for the MAC (the user's, or another pass's) is left to finish.
        if (!current || !hasEnded(*current, now) || m_blockInProgress.contains(mac))
            continue;
        co_await unblockDevice(mac);
        if (!self)
            co_return;
    }
}

}  // namespace velmora
