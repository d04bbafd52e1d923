#include "monitor/networkmonitor.h"

#include "monitor/monitortexts.h"
#include "monitor/repeatingtimer.h"
#include "monitor/routerfailure.h"
#include "router/routerlog.h"

#include <QPointer>
#include <QScopeGuard>

namespace velmora {

// Held by a block or unblock from its first request to the router until its outcome is recorded
// in the history, so that prepareToQuit() never lets the program end between a change on the
// router and its record: a temporary block quitting there would stay on the router for good.
class NetworkMonitor::RouterChangeScope {
public:
    explicit RouterChangeScope(NetworkMonitor& monitor) : m_monitor(&monitor) {
        ++monitor.m_routerChanges;
    }
    ~RouterChangeScope() {
        if (m_monitor && --m_monitor->m_routerChanges == 0)
            m_monitor->m_routerChangesDone.resumeAll();
    }
    RouterChangeScope(const RouterChangeScope&) = delete;
    RouterChangeScope& operator=(const RouterChangeScope&) = delete;

private:
    QPointer<NetworkMonitor> m_monitor;
};

QCoro::Task<> NetworkMonitor::blockDevice(Device device, std::optional<QDateTime> until) {
    if (device.isThisMac || device.isGateway)
        co_return;
    const QString mac = device.mac;
    const QString name = device.displayName();
    // Named before the co_await: g++ 12 destroys a lambda built inside a co_await expression
    // twice, dropping a reference to each string it captured.
    RouterChange block = [mac, name](RouterDriver& driver) { return driver.block(mac, name); };
    Clock& clock = m_clock;
    BlockRecord record = [mac, until, &clock](NetworkHistory& history) {
        QMap<QString, BlockEntry> blocks = history.blocks.value_or(QMap<QString, BlockEntry>());
        blocks.insert(mac, BlockEntry{until, clock.now()});
        history.blocks = std::move(blocks);
    };
    co_await runRouterChange(mac, std::move(block), std::move(record), true);
}

QCoro::Task<> NetworkMonitor::unblockDevice(QString mac) {
    RouterChange unblock = [mac](RouterDriver& driver) { return driver.unblock(mac); };
    BlockRecord record = [mac](NetworkHistory& history) {
        if (history.blocks)
            history.blocks->remove(mac);
    };
    co_await runRouterChange(mac, std::move(unblock), std::move(record), false);
}

std::optional<QDateTime> NetworkMonitor::blockedUntil(const QString& mac) const {
    if (!m_history || !m_history->blocks)
        return std::nullopt;
    const auto entry = m_history->blocks->constFind(mac);
    if (entry == m_history->blocks->cend())
        return std::nullopt;
    return entry->until;
}

QCoro::Task<bool> NetworkMonitor::applyUnblock(QString mac) {
    return runRouterChange(mac, [mac](RouterDriver& driver) { return driver.unblock(mac); },
                           BlockRecord(), false);
}

QCoro::Task<bool> NetworkMonitor::changeRouterBlock(QString mac, RouterChange change) {
    return runRouterChange(std::move(mac), std::move(change), BlockRecord(), std::nullopt);
}

void NetworkMonitor::recordBlocks(const QString& networkID, const BlockRecord& record) {
    if (m_history && m_history->networkID == networkID) {
        record(*m_history);
        m_history->save();
        return;
    }
    // The network was left while the router made the change: its record goes to that network's
    // file, where the next visit finds it (and lifts a temporary block once due).
    NetworkHistory stored = loadHistory(networkID);
    record(stored);
    stored.save();
}

QCoro::Task<bool> NetworkMonitor::runRouterChange(QString mac, RouterChange change,
                                                  BlockRecord record,
                                                  std::optional<bool> blockedAfter) {
    if (m_quitting)
        co_return false;
    if (isChangingNetwork()) {
        setBlockError(monitortexts::networkChangedBeforeRouter());
        co_return false;
    }
    const std::optional<RouterTarget> target = currentRouterTarget();
    const std::optional<RouterSignIn> signIn = target ? storedSignIn() : std::nullopt;
    if (!signIn) {
        setBlockError(monitortexts::blockNeedsSignIn());
        co_return false;
    }
    const QPointer<NetworkMonitor> self(this);
    Clock& clock = m_clock;

    // Released in reverse order, also when a driver throws where its contract says it never
    // does: first the router, then the MAC's mark.
    setBlockInProgress(mac, true);
    const auto unmark = qScopeGuard([self, mac] {
        if (self)
            self->setBlockInProgress(mac, false);
    });
    co_await acquireRouter();
    if (!self)
        co_return false;
    const auto release = qScopeGuard([self] {
        if (self)
            self->releaseRouter();
    });
    // While waiting for the router the program may have begun to quit, or moved to another
    // network, perhaps one whose router has the same address: then this sign-in is not its.
    if (m_quitting)
        co_return false;
    if (currentRouterTarget() != target) {
        setBlockError(monitortexts::networkChangedBeforeRouter());
        co_return false;
    }
    const RouterChangeScope talking(*this);
    m_blockReadBackError.reset();

    std::unique_ptr<RouterDriver> driver =
        (co_await m_services.routerDetector->detect(target->gateway)).driver;
    if (!self)
        co_return false;
    if (!driver) {
        setBlockError(RouterError::unsupported().description());
        co_return false;
    }

    bool signedIn = false;
    bool sessionEnded = false;
    std::exception_ptr failure;
    try {
        co_await driver->signIn(signIn->user, signIn->password);
        signedIn = true;
        co_await change(*driver);
    } catch (const RouterError& error) {
        if (signedIn && error.kind() == RouterError::Kind::sessionExpired)
            sessionEnded = true;
        else
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (sessionEnded) {
        // Once only: whatever the second attempt gives is the outcome.
        routerLogLocked(monitortexts::sessionRetryLogLine());
        co_await driver->signOut();
        co_await clock.sleep(sessionRetryWait);
        try {
            co_await driver->signIn(signIn->user, signIn->password);
            co_await change(*driver);
        } catch (...) {
            failure = std::current_exception();
        }
    }

    std::optional<QString> notApplied;
    if (!failure) {
        // The change is made; a list that cannot be read back keeps the previous one.
        std::optional<QSet<QString>> readBack;
        std::exception_ptr readBackFailure;
        try {
            readBack = co_await driver->blockedMACs();
        } catch (...) {
            readBackFailure = std::current_exception();
        }
        // Some families acknowledge a change they never apply, and check nothing themselves:
        // the list read back is the router's word on it.
        if (readBack && blockedAfter && readBack->contains(mac) != *blockedAfter)
            notApplied = *blockedAfter ? monitortexts::blockNotApplied()
                                       : monitortexts::unblockNotApplied();
        // Another network's router list means nothing here.
        if (self && readBack && currentRouterTarget() == target)
            setBlockedMACs(std::move(*readBack));
        if (self && readBackFailure)
            m_blockReadBackError = routerFailureSentence(readBackFailure);
    }
    co_await driver->signOut();
    if (!self)
        co_return !failure;

    if (failure) {
        const RouterFailure why = routerFailure(failure);
        if (why.is(RouterError::Kind::wrongPassword))
            m_routerPaused = true;
        setBlockError(why.sentence);
        co_return false;
    }
    if (notApplied) {
        setBlockError(*notApplied);
        // A block the router acknowledged may still show up later: its record keeps its end, so
        // that it is lifted on time (a reading without it drops the record). An unblock that
        // did not take leaves the block, and so its record, in place.
        if (record && blockedAfter == true)
            recordBlocks(target->networkID, record);
        co_return false;
    }
    setBlockError(std::nullopt);
    if (record)
        recordBlocks(target->networkID, record);
    co_return true;
}

QCoro::Task<> NetworkMonitor::prepareToQuit() {
    m_quitting = true;
    m_usageTimer.reset();
    m_blockTimer.reset();
    m_scanTimer.reset();
    if (m_routerChanges == 0)
        co_return;
    const auto ended = std::make_shared<bool>(false);
    endQuitWaitLater(ended);
    while (m_routerChanges > 0 && !*ended)
        co_await m_routerChangesDone.wait();
}

QCoro::Task<> NetworkMonitor::endQuitWaitLater(std::shared_ptr<bool> ended) {
    const QPointer<NetworkMonitor> self(this);
    co_await m_clock.sleep(routerChangeQuitLimit);
    *ended = true;
    if (self)
        m_routerChangesDone.resumeAll();
}

void NetworkMonitor::setBlockInProgress(const QString& mac, bool inProgress) {
    if (inProgress)
        m_blockInProgress.insert(mac);
    else
        m_blockInProgress.remove(mac);
    Q_EMIT blockInProgressChanged();
}

}  // namespace velmora
