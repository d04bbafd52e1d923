#include "monitor/networkmonitor.h"

#include <QPointer>

namespace velmora {

// The router keeps a temporary block until this program lifts it, so every pass lifts whatever
// ran out, also while the program was not running. A failed lift keeps its record for the next
// pass.
QCoro::Task<> NetworkMonitor::expireBlocks() {
    if (!m_history || !m_history->blocks || !storedSignIn())
        co_return;
    const QPointer<NetworkMonitor> self(this);
    const QDateTime now = m_clock.now();
    const QMap<QString, BlockEntry> blocks = *m_history->blocks;
    for (auto entry = blocks.cbegin(); entry != blocks.cend(); ++entry) {
        // A change under way for the MAC (the user's, or another pass's) is left to finish.
        if (!entry->until || now < *entry->until || m_blockInProgress.contains(entry.key()))
            continue;
        co_await unblockDevice(entry.key());
        if (!self)
            co_return;
    }
}

}  // namespace velmora
