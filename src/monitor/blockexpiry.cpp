#include "monitor/networkmonitor.h"

#include "monitor/monitortexts.h"

#include <QPointer>

namespace velmora {

namespace {

bool hasEnded(const BlockEntry& entry, const QDateTime& now) {
    return entry.until && *entry.until <= now;
}

}  // namespace

// The router keeps a temporary block until this program lifts it, so every pass lifts whatever
// ran out, also while the program was not running. A failed lift keeps its record for the next
// pass, and its device says why it is still blocked. The pass takes the MACs as they were when it
// began, but judges each record as it stands when its turn comes: a block the user renewed or
// lifted while the pass waited for the router is not lifted on the strength of its old end.
QCoro::Task<> NetworkMonitor::expireBlocks() {
    // While a scan moves to another network the history may be the one just left; the scan lifts
    // what is due once it has the new one.
    if (!m_history || !m_history->blocks || isChangingNetwork())
        co_return;
    const QPointer<NetworkMonitor> self(this);
    const QDateTime now = m_clock.now();
    const QString networkID = m_history->networkID;
    dropEndedLiftRetries();
    // The entry of `mac` as it stands now, when it is still due, no change of it runs (the
    // user's, or another pass's) and no earlier failed lift makes it wait.
    const auto due = [this, now, networkID](const QString& mac) {
        if (!m_history || m_history->networkID != networkID || !m_history->blocks ||
            m_blockInProgress.contains(mac))
            return false;
        const auto entry = m_history->blocks->constFind(mac);
        return entry != m_history->blocks->cend() && hasEnded(*entry, now) &&
               !liftWaits(mac, networkID, now);
    };
    QStringList macs;
    for (const QString& mac : m_history->blocks->keys()) {
        if (due(mac))
            macs.append(mac);
    }
    // Nothing due: the keyring is not asked.
    if (macs.isEmpty())
        co_return;

    const SignInLookup lookup = co_await lookUpSignIn(SignInRequest::background);
    if (!self)
        co_return;
    std::optional<QString> held;
    if (!lookup.signIn)
        held = monitortexts::liftRetried(signInMissingSentence(lookup));
    else
        held = heldExpiry(*lookup.signIn);
    if (held) {
        // Signing in now would only be refused again, or cannot be done at all.
        for (const QString& mac : macs) {
            if (due(mac))
                setExpiryError(mac, monitortexts::blockNotLifted(*held));
        }
        co_return;
    }

    // After a failed lift: says why on the device, and true when the router refused the sign-in,
    // which is then not tried again for the next device: that is how a router that locks after a
    // few failures locks its owner out. A plain function: the pass's loop holds no texts of its
    // own across its awaits.
    const auto liftFailed = [this, &due, &macs, &lookup](const QString& mac) {
        if (const std::optional<QString> refusal = heldExpiry(*lookup.signIn)) {
            for (const QString& waiting : macs) {
                if (due(waiting))
                    setExpiryError(waiting, monitortexts::blockNotLifted(*refusal));
            }
            return true;
        }
        if (due(mac)) {
            setExpiryError(mac, monitortexts::blockNotLifted(
                                    monitortexts::liftRetried(m_blockError.value_or(QString()))));
        }
        return false;
    };
    for (const QString& mac : macs) {
        if (!due(mac))
            continue;
        // The record may have been renewed or lifted by another program: a lift that names an
        // address is judged on the records as the file holds them.
        co_await takeInRecordsBeforeLift(mac);
        if (!self)
            co_return;
        if (!due(mac))
            continue;
        const SharedLift shared = co_await liftRecordOnSharedAddress(mac, SignInRequest::background);
        if (!self)
            co_return;
        if (shared == SharedLift::lifted || shared == SharedLift::ruleStays)
            continue;
        const bool confirmOnly = shared == SharedLift::notShared && liftOnlyConfirms(mac);
        if (shared == SharedLift::notShared) {
            const bool lifted = co_await unblock(mac, SignInRequest::background, confirmOnly);
            if (!self)
                co_return;
            if (lifted)
                continue;
        }
        // Still taken, unless a list read since shows the block standing: then it is sent again.
        const bool accepted =
            shared == SharedLift::notShared &&
            (m_changeUnconfirmed ||
             (confirmOnly && m_blockListAfterChange != BlockListAfterChange::read));
        // A refused sign-in holds every lift until it changes; the record's own wait is for what
        // went wrong with this one.
        if (liftFailed(mac))
            co_return;
        noteLiftRetry(mac, networkID, accepted);
    }
}

}  // namespace velmora
