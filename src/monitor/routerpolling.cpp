#include "monitor/networkmonitor.h"

#include "monitor/monitortexts.h"
#include "monitor/routerfailure.h"
#include "monitor/routerreading.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace velmora {

QCoro::Task<> NetworkMonitor::acquireRouter() {
    return m_routerLock.acquire();
}

void NetworkMonitor::releaseRouter() {
    m_routerLock.release();
}

std::optional<NetworkMonitor::RouterTarget> NetworkMonitor::currentRouterTarget() const {
    if (!m_network || !m_network->gateway || !m_history || isChangingNetwork())
        return std::nullopt;
    return RouterTarget{m_history->networkID, *m_network->gateway};
}

bool NetworkMonitor::isChangingNetwork() const {
    return m_network && m_history && m_historyNetwork != m_network;
}

QCoro::Task<> NetworkMonitor::pollRouter(QString gateway, QDateTime scanStart) {
    if (m_routerPaused || m_routerBusy || !m_history)
        co_return;
    // The interval is judged first: between polls the keyring is not asked.
    if (m_routerLastAttempt &&
        m_routerLastAttempt->msecsTo(scanStart) <
            std::chrono::milliseconds(routerPollInterval).count())
        co_return;
    const QPointer<NetworkMonitor> self(this);
    const QString networkID = m_history->networkID;
    const SignInLookup lookup = co_await lookUpSignIn(SignInRequest::background);
    if (!self || !lookup.signIn || !m_history || m_history->networkID != networkID ||
        m_routerPaused || m_routerBusy)
        co_return;
    const std::optional<RouterSignIn>& signIn = lookup.signIn;
    // Set before the wait for the lock: a conversation that fails or finds no router still
    // counts as an attempt.
    m_routerLastAttempt = scanStart;

    co_await acquireRouter();
    if (!self)
        co_return;
    // Also when a driver throws where its contract says it never does.
    const auto release = qScopeGuard([self] {
        if (self)
            self->releaseRouter();
    });
    if (m_quitting)
        co_return;
    std::unique_ptr<RouterDriver> driver =
        (co_await m_services.routerDetector->detect(gateway)).driver;
    if (!self || !driver)
        co_return;

    std::optional<RouterSnapshot> reading;
    std::exception_ptr failure;
    try {
        co_await driver->signIn(signIn->user, signIn->password);
        reading = co_await driver->snapshot();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await driver->signOut();
    if (!self)
        co_return;

    if (reading) {
        applyRouterSnapshot(*reading);
    } else {
        noteSignInRefusal(*signIn, failure);
        const RouterFailure why = routerFailure(failure);
        // A family that cannot be read stays unread, silently, until the sign-in is saved again.
        if (why.is(RouterError::Kind::unsupported) || why.is(RouterError::Kind::wrongPassword))
            m_routerPaused = true;
        if (!why.is(RouterError::Kind::unsupported))
            setRouterStatus(monitortexts::routerFailure(why.sentence));
    }
}

void NetworkMonitor::applyRouterSnapshot(const RouterSnapshot& snapshot) {
    QList<RouterLinkUsage> links = linkUsages(m_routerSnapshot, snapshot);
    m_routerSnapshot = snapshot;
    setRouterLinks(std::move(links));
    setRouterLastUpdate(snapshot.takenAt);
    if (!snapshot.blocked)
        return;
    if (!m_history || !m_history->blocks) {
        setBlockedMACs(*snapshot.blocked);
        return;
    }
    QMap<QString, BlockEntry> kept = blocksStillOnRouter(*m_history->blocks, snapshot);
    // A lift the router took stays out of sight while only its confirmation is missing.
    dropEndedLiftRetries();
    QMap<QString, BlockEntry> standing = kept;
    for (const QString& mac : kept.keys())
        if (liftOnlyConfirms(mac))
            standing.remove(mac);
    setBlockedMACs(blockedAsShown(standing, snapshot));
    if (kept != *m_history->blocks) {
        m_history->blocks = std::move(kept);
        saveHistory();
        // A lift's retry ends with the record it was for.
        dropEndedLiftRetries();
    }
}

void NetworkMonitor::showBlocksTakenIn(const std::optional<QMap<QString, BlockEntry>>& before) {
    if (!m_routerSnapshot || !m_routerSnapshot->blocked)
        return;
    const QMap<QString, BlockEntry> was = before.value_or(QMap<QString, BlockEntry>());
    const QMap<QString, BlockEntry> now = m_history->blocks.value_or(QMap<QString, BlockEntry>());
    QSet<QString> macs(was.keyBegin(), was.keyEnd());
    macs.unite(QSet<QString>(now.keyBegin(), now.keyEnd()));
    QSet<QString> listed;
    for (const RouterClient& client : m_routerSnapshot->clients)
        listed.insert(client.mac);
    // Of a device the reading lists, the router's word stands; of one it does not, the record is
    // what is shown, as a reading shows it (blockedAsShown()).
    QSet<QString> shown = m_blockedMACs;
    for (const QString& mac : std::as_const(macs)) {
        if (listed.contains(mac) || was.contains(mac) == now.contains(mac))
            continue;
        if (now.contains(mac))
            shown.insert(mac);
        else
            shown.remove(mac);
    }
    if (shown != m_blockedMACs)
        setBlockedMACs(std::move(shown));
}

std::optional<RouterLinkUsage> NetworkMonitor::linkUsage(const Device& device) const {
    if (!device.routerLink)
        return std::nullopt;
    const auto found = std::find_if(m_routerLinks.cbegin(), m_routerLinks.cend(),
                                    [&](const RouterLinkUsage& usage) {
                                        return usage.id() == *device.routerLink;
                                    });
    if (found == m_routerLinks.cend())
        return std::nullopt;
    return *found;
}

int NetworkMonitor::onlineDeviceCount(const QString& linkID) const {
    return static_cast<int>(std::count_if(m_devices.cbegin(), m_devices.cend(), [&](const Device& d) {
        return d.isOnline() && d.routerLink == linkID;
    }));
}

}  // namespace velmora
