#include "monitor/networkmonitor.h"

#include "monitor/monitortexts.h"
#include "monitor/routerfailure.h"
#include "router/routerlog.h"

#include <QPointer>

namespace velmora {

// Held by a block or unblock from its request until its outcome is recorded in the history, so
// that waitForRouterChanges() never lets the program end between a change on the router and its
// record: a temporary block quitting there would stay on the router for good.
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
    const QPointer<NetworkMonitor> self(this);
    const RouterChangeScope scope(*this);
    const QString mac = device.mac;
    const QString name = device.displayName();
    // Named before the co_await: g++ 12 destroys a lambda built inside a co_await expression
    // twice, dropping a reference to each string it captured.
    RouterChange block = [mac, name](RouterDriver& driver) { return driver.block(mac, name); };
    const bool changed = co_await changeRouterBlock(mac, std::move(block));
    if (!self || !changed || !m_history)
        co_return;
    QMap<QString, BlockEntry> blocks = m_history->blocks.value_or(QMap<QString, BlockEntry>());
    blocks.insert(mac, BlockEntry{until, m_clock.now()});
    m_history->blocks = std::move(blocks);
    m_history->save();
}

QCoro::Task<> NetworkMonitor::unblockDevice(QString mac) {
    const QPointer<NetworkMonitor> self(this);
    const RouterChangeScope scope(*this);
    const bool changed = co_await applyUnblock(mac);
    if (!self || !changed || !m_history)
        co_return;
    if (m_history->blocks)
        m_history->blocks->remove(mac);
    m_history->save();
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
    return changeRouterBlock(mac, [mac](RouterDriver& driver) { return driver.unblock(mac); });
}

QCoro::Task<bool> NetworkMonitor::changeRouterBlock(QString mac, RouterChange change) {
    const std::optional<RouterSignIn> signIn =
        m_network && m_network->gateway ? storedSignIn() : std::nullopt;
    if (!signIn) {
        setBlockError(monitortexts::blockNeedsSignIn());
        co_return false;
    }
    const QString gateway = *m_network->gateway;
    const QPointer<NetworkMonitor> self(this);
    Clock& clock = m_clock;

    setBlockInProgress(mac, true);
    co_await acquireRouter();
    if (!self)
        co_return false;
    std::unique_ptr<RouterDriver> driver =
        (co_await m_services.routerDetector->detect(gateway)).driver;
    if (!self)
        co_return false;
    if (!driver) {
        setBlockError(RouterError::unsupported().description());
        releaseRouter();
        setBlockInProgress(mac, false);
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

    if (!failure) {
        // The change is made; a list that cannot be read back keeps the previous one.
        std::optional<QSet<QString>> readBack;
        try {
            readBack = co_await driver->blockedMACs();
        } catch (...) {
        }
        if (self && readBack)
            setBlockedMACs(std::move(*readBack));
    }
    co_await driver->signOut();
    if (!self)
        co_return !failure;

    if (failure) {
        const RouterFailure why = routerFailure(failure);
        if (why.is(RouterError::Kind::wrongPassword))
            m_routerPaused = true;
        setBlockError(why.sentence);
    } else {
        setBlockError(std::nullopt);
    }
    releaseRouter();
    setBlockInProgress(mac, false);
    co_return !failure;
}

QCoro::Task<> NetworkMonitor::waitForRouterChanges() {
    while (m_routerChanges > 0)
        co_await m_routerChangesDone.wait();
}

void NetworkMonitor::setBlockInProgress(const QString& mac, bool inProgress) {
    if (inProgress)
        m_blockInProgress.insert(mac);
    else
        m_blockInProgress.remove(mac);
    Q_EMIT blockInProgressChanged();
}

}  // namespace velmora
