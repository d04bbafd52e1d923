#include "monitor/networkmonitor.h"

#include <algorithm>

namespace velmora {

namespace {

// Whole seconds, as the file keeps it: the record taken in from the file is the same record.
qint64 recordCreated(const BlockEntry& entry) {
    return entry.createdAt.toSecsSinceEpoch();
}

}  // namespace

bool NetworkMonitor::liftWaits(const QString& mac, const QString& networkID, const QDateTime& now) {
    dropEndedLiftRetries();
    const auto retry = m_liftRetries.constFind(mac);
    if (retry == m_liftRetries.cend())
        return false;
    if (retry->networkID != networkID) {
        m_liftRetries.erase(retry);
        return false;
    }
    // What the lift needs came back since the try that failed without it: the next try is now.
    // Only where it was missing then, so a device that is there all along brings nothing forward.
    if (!retry->targetListed && m_routerSnapshot && m_routerSnapshot->takenAt > retry->triedAt &&
        liftTargetListed(mac))
        return false;
    const qint64 waited = retry->triedAt.secsTo(now);
    // A clock set back does not make the wait any longer than it was meant to be.
    return waited >= 0 && waited < retry->wait.count();
}

void NetworkMonitor::noteLiftRetry(const QString& mac, const QString& networkID, bool accepted) {
    if (!m_history || m_history->networkID != networkID || !m_history->blocks ||
        !m_history->blocks->contains(mac))
        return;
    const qint64 created = recordCreated(m_history->blocks->value(mac));
    LiftRetry retry = m_liftRetries.value(mac);
    const bool again =
        retry.networkID == networkID && retry.recordCreated == created && retry.wait.count() > 0;
    retry.wait = again ? std::min(retry.wait * 2, std::chrono::seconds(liftRetryLongestWait))
                       : std::chrono::seconds(liftRetryFirstWait);
    retry.networkID = networkID;
    retry.recordCreated = created;
    retry.triedAt = m_clock.now();
    retry.accepted = accepted;
    retry.targetListed = liftTargetListed(mac);
    m_liftRetries.insert(mac, retry);
}

bool NetworkMonitor::liftOnlyConfirms(const QString& mac) const {
    const auto retry = m_liftRetries.constFind(mac);
    if (retry == m_liftRetries.cend() || !retry->accepted)
        return false;
    // A reading since shows the block standing: the unblock did not take, and is sent again.
    return !(m_routerSnapshot && m_routerSnapshot->takenAt > retry->triedAt &&
             m_routerSnapshot->blocked && m_routerSnapshot->blocked->contains(mac));
}

void NetworkMonitor::dropEndedLiftRetries() {
    m_liftRetries.removeIf([this](QMap<QString, LiftRetry>::iterator retry) {
        if (!m_history || m_history->networkID != retry->networkID || !m_history->blocks)
            return true;
        const auto entry = m_history->blocks->constFind(retry.key());
        return entry == m_history->blocks->cend() || recordCreated(*entry) != retry->recordCreated;
    });
}

bool NetworkMonitor::liftTargetListed(const QString& mac) const {
    if (!m_routerSnapshot || !m_history || !m_history->blocks)
        return false;
    const std::optional<QString> address = m_history->blocks->value(mac).address;
    const QList<RouterClient>& clients = m_routerSnapshot->clients;
    return std::any_of(clients.cbegin(), clients.cend(), [&](const RouterClient& client) {
        return address ? client.ip == address : client.mac == mac;
    });
}

}  // namespace velmora
