#include "monitor/networkmonitor.h"

#include "monitor/devicemerge.h"
#include "monitor/monitortexts.h"

#include <QPointer>
#include <QScopeGuard>

namespace velmora {

// Every await lets other main-thread work change the history: user edits, router polls, block
// changes. The scan therefore always works on the monitor's history as it is after an await and
// never writes back a copy taken before one.
QCoro::Task<> NetworkMonitor::scan() {
    if (m_isScanning)
        co_return;
    // The router poll's interval is measured from here: the sweep's length varies.
    const QDateTime started = m_clock.now();
    const QPointer<NetworkMonitor> self(this);
    setScanning(true);
    // Also when a router driver throws where its contract says it never does: a scan that never
    // ended would hold back every later one.
    const auto scanEnded = qScopeGuard([self] {
        if (self)
            self->setScanning(false);
    });
    setStatus(monitortexts::detectingNetwork());

    std::optional<LocalNetwork> detected = co_await m_services.scanSources->detectNetwork();
    if (!self)
        co_return;
    setNetwork(detected);
    if (!detected) {
        setStatus(monitortexts::notConnected());
        co_return;
    }
    const LocalNetwork network = std::move(*detected);

    ServiceFindings& bonjour = *m_services.serviceFindings;
    if (bonjour.startedAt().msecsTo(m_clock.now()) >
        std::chrono::milliseconds(browsingLifetime).count())
        bonjour.start();

    setStatus(monitortexts::probing(network.scanHosts().size(), network.cidr()));
    const SweepFindings sweep = co_await m_services.scanSources->sweep(network);
    if (!self)
        co_return;

    const std::optional<QString> gateway = gatewayMAC(network, sweep.arpRows);
    const QString identity = networkIdentity(network, gateway);
    if (!m_history || m_history->networkID != identity) {
        QCoro::Task<> entering = enterNetwork(identity);
        co_await std::move(entering);
        if (!self)
            co_return;
    }
    // From here on router conversations may run again: the history and its sign-in are this
    // network's.
    m_historyNetwork = network;

    if (network.ssid)
        m_history->ssid = network.ssid;
    const QDateTime now = m_clock.now();
    PresentDevices present = presentDevices(network, sweep.arpRows, sweep.responders);
    if (network.gateway) {
        co_await pollRouter(*network.gateway, started);
        if (!self)
            co_return;
    }
    mergeFindings(*m_history, present,
                  MergeInputs{network, gateway, now, &m_routerSnapshot, &bonjour.byIP(), &m_vendors,
                              m_scanInterval, m_services.thisComputer});
    applyLateHostNames(*m_history, present, m_services.scanSources->lateHostNames());

    const QStringList due = namesDue(*m_history, present, now);
    if (!due.isEmpty()) {
        setStatus(monitortexts::resolvingNames(due.size()));
        const NameFindings names = co_await m_services.scanSources->resolveNames(due);
        if (!self)
            co_return;
        applyNames(*m_history, present, due, names, now);
    }

    // The program writes the file off this thread; the scan goes on once it is written, so the
    // history is saved before the devices are published, as ever.
    co_await saveHistoryNow();
    if (!self)
        co_return;
    setDevices(publishedDevices());
    setLastScan(now);
    setStatus(monitortexts::devicesOnline(present.size()));
    co_await expireBlocks();
}

QCoro::Task<> NetworkMonitor::enterNetwork(QString identity) {
    const QPointer<NetworkMonitor> self(this);
    // A network left with changes not on disk yet goes on from them.
    QCoro::Task<NetworkHistory> loading = m_historyWriter->load(identity);
    NetworkHistory entered = co_await std::move(loading);
    if (!self)
        co_return;
    m_history = sameRecord(entered);
    m_shownAfterSave.clear();
    m_historyUnsaved = m_historyWriter->isUnsaved(identity);
    setSaveProblem(std::nullopt);
    m_routerSnapshot.reset();
    setRouterLinks({});
    m_routerLastAttempt.reset();
    setRouterLastUpdate(std::nullopt);
    m_routerPaused = false;
    setBlockedMACs({});
    // Forgetting the previous network's error is no new error: nothing to log.
    m_blockError.reset();
    forgetBlockReadBack();
    Q_EMIT blockErrorChanged();
    // A refusal stays with its network (a network left and entered again keeps it).
    m_expiryErrors.clear();
    Q_EMIT expiryErrorsChanged();
    // The views learn of this network's sign-in without asking the keyring themselves.
    setSignInState(SignInState::unknown, keyringStatus::success);
    if (m_services.signInStore && m_services.routerDetector)
        lookUpSignIn(SignInRequest::background);
    else
        setSignInState(SignInState::missing, keyringStatus::success);
}

}  // namespace velmora
