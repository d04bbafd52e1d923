/*
 * Holds the monitor's state behind setters that store a value and then emit its signal, so a slot
 * reading the getter already sees the new value. Starting loads the vendor table, runs a scan and
 * only then arms the repeating scan timer. History changes go to the writer through one hand-over
 * step, and the writer's signals come back into one handler that settles the unsaved flag, the
 * published save problem and the devices waiting to be shown again. Coroutines and timer callbacks
 * hold a guarded pointer where they touch the monitor after a wait.
 */
#include "monitor/networkmonitor.h"

#include "monitor/monitorlog.h"
#include "monitor/monitortexts.h"
#include "monitor/repeatingtimer.h"
#include "router/routerlog.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

const QString scanIntervalKey = QStringLiteral("scanInterval");

double storedScanInterval() {
    bool ok = false;
    // A missing key or text that is no number leaves `ok` false and gives the default. A number is
    // returned as stored, even zero or negative, because the range is applied only when the
    // timer's period is computed.
    const double seconds = QSettings().value(scanIntervalKey).toDouble(&ok);
    return ok ? seconds : NetworkMonitor::defaultScanInterval;
}

}  // namespace

// The initialisers follow the declaration order of the members: `services` is moved from first, so
// the clock is taken from `m_services`, and the writer needs that clock. Without a clock in the
// services the shared system clock is used.
NetworkMonitor::NetworkMonitor(MonitorServices services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_clock(m_services.clock ? *m_services.clock : SystemClock::shared()),
      m_historyWriter(std::make_unique<HistoryWriter>(m_clock, m_services.saveScannedHistory)),
      m_status(monitortexts::starting()),
      m_scanInterval(storedScanInterval()) {
    connect(m_historyWriter.get(), &HistoryWriter::written, this,
            [this](const QString& networkID) { noteHistorySave(networkID, std::nullopt); });
    connect(m_historyWriter.get(), &HistoryWriter::failed, this,
            [this](const QString& networkID, const QString& reason) {
                noteHistorySave(networkID, reason);
            });
}

NetworkMonitor::~NetworkMonitor() {
    // The program may end right after: a save still running, or one waiting to be tried, is
    // seen to its end here.
    logHistoriesNotSaved(m_historyWriter->endSaves());
}

void NetworkMonitor::logHistoriesNotSaved(const QList<HistoryWriter::Unsaved>& unsaved) {
    for (const HistoryWriter::Unsaved& history : unsaved)
        routerLogLocked(
            monitortexts::historyLostAtQuit(historyFileURL(history.networkID), history.reason));
}

// The settings offer only sensible intervals; anything else that reaches the timer is kept in
// range, as a converted double outside it would be undefined.
std::chrono::milliseconds NetworkMonitor::scanTimerInterval(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = defaultScanInterval;
    // For example, 0.2 s gives 200 ms and is raised to 1000 ms, 60 s gives 60000 ms, and 1,000,000
    // s is cut to 604,800,000 ms, which is seven days.
    const double milliseconds = std::clamp(seconds * 1000, 1000.0, 7 * 86'400'000.0);
    return std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

int NetworkMonitor::onlineCount() const {
    return static_cast<int>(
        std::count_if(m_devices.cbegin(), m_devices.cend(), [](const Device& d) { return d.isOnline(); }));
}

void NetworkMonitor::setScanInterval(double seconds) {
    // The value is kept and stored as given, so the getter can report a number that differs from
    // the period the timer runs at.
    m_scanInterval = seconds;
    Q_EMIT scanIntervalChanged();
    QSettings().setValue(scanIntervalKey, seconds);
    scheduleScanTimer();
}

void NetworkMonitor::start() {
    if (m_started)
        return;
    m_started = true;
    m_services.serviceFindings->start();

    const QPointer<NetworkMonitor> self(this);
    m_usageTimer = std::make_unique<RepeatingTimer>(m_clock, usageInterval, [self] {
        if (self)
            self->updateUsage();
    });
    m_blockTimer = std::make_unique<RepeatingTimer>(m_clock, blockExpiryInterval, [self] {
        if (self)
            self->expireBlocks();
    });

    // The pointer is passed as a parameter because a coroutine copies its parameters into its
    // frame, while captures would die with the temporary lambda at the end of this statement. Up
    // to the first wait the monitor surely exists; after it, the pointer has to be tested.
    [](QPointer<NetworkMonitor> monitor) -> QCoro::Task<> {
        monitor->setStatus(monitortexts::loadingVendors());
        co_await monitor->loadVendorsAndScan(false);
        if (monitor)
            monitor->scheduleScanTimer();
    }(self);
}

QCoro::Task<> NetworkMonitor::prepare() {
    m_started = true;
    m_services.serviceFindings->start();
    co_await loadVendorsAndScan(false);
}

QCoro::Task<> NetworkMonitor::reloadVendors() {
    setStatus(monitortexts::downloadingVendors());
    co_await loadVendorsAndScan(true);
}

QCoro::Task<> NetworkMonitor::loadVendorsAndScan(bool forceRefresh) {
    const QPointer<NetworkMonitor> self(this);
    VendorTable vendors = co_await m_services.vendorSource->load(forceRefresh);
    // The monitor may have been destroyed while the table was loading. After the scan below
    // nothing here touches it, so one test is enough.
    if (!self)
        co_return;
    setVendors(std::move(vendors));
    co_await scan();
}

void NetworkMonitor::updateUsage() {
    // Without a network the last sample stays as it was and no signal is sent.
    if (!m_network)
        return;
    m_usage = m_services.usageSource->sample(m_network->interface);
    Q_EMIT usageChanged();
}

void NetworkMonitor::storeUsageTotals() {
    m_services.usageSource->storeTotals();
}

void NetworkMonitor::scheduleScanTimer() {
    // The old timer goes first, so two never run side by side. Before the start this leaves none,
    // and an interval set that early is picked up when start-up arms the timer.
    m_scanTimer.reset();
    if (!m_started)
        return;
    const QPointer<NetworkMonitor> self(this);
    m_scanTimer = std::make_unique<RepeatingTimer>(m_clock, scanTimerInterval(m_scanInterval), [self] {
        if (self)
            self->scan();
    });
}

void NetworkMonitor::setDevices(QList<Device> devices) {
    m_devices = std::move(devices);
    Q_EMIT devicesChanged();
}

void NetworkMonitor::setNetwork(std::optional<LocalNetwork> network) {
    m_network = std::move(network);
    Q_EMIT networkChanged();
}

void NetworkMonitor::setScanning(bool scanning) {
    m_isScanning = scanning;
    Q_EMIT isScanningChanged();
}

void NetworkMonitor::setLastScan(std::optional<QDateTime> lastScan) {
    m_lastScan = std::move(lastScan);
    Q_EMIT lastScanChanged();
}

void NetworkMonitor::setStatus(QString status) {
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void NetworkMonitor::setVendors(VendorTable vendors) {
    m_vendors = std::move(vendors);
    // Counted from the member, since the parameter has been moved from by now.
    m_vendorCount = m_vendors.count();
    Q_EMIT vendorCountChanged();
}

void NetworkMonitor::setRouterStatus(QString status) {
    m_routerStatus = std::move(status);
    Q_EMIT routerStatusChanged();
    logRouterStatus(m_routerStatus, m_clock.now());
}

void NetworkMonitor::setRouterLinks(QList<RouterLinkUsage> links) {
    m_routerLinks = std::move(links);
    Q_EMIT routerLinksChanged();
}

void NetworkMonitor::setRouterLastUpdate(std::optional<QDateTime> lastUpdate) {
    m_routerLastUpdate = std::move(lastUpdate);
    Q_EMIT routerLastUpdateChanged();
}

void NetworkMonitor::setBlockedMACs(QSet<QString> macs) {
    m_blockedMACs = std::move(macs);
    Q_EMIT blockedMACsChanged();
}

void NetworkMonitor::setBlockError(std::optional<QString> error) {
    m_blockError = std::move(error);
    Q_EMIT blockErrorChanged();
    if (m_blockError)
        logBlockError(*m_blockError);
}

void NetworkMonitor::setSaveProblem(std::optional<SaveProblem> problem) {
    // Repeated tries that fail for the same reason in the same folder send no further signal.
    if (problem == m_saveProblem)
        return;
    m_saveProblem = std::move(problem);
    m_saveError = m_saveProblem ? std::optional(monitortexts::historyNotSaved(m_saveProblem->reason,
                                                                              m_saveProblem->folder))
                                : std::nullopt;
    Q_EMIT saveErrorChanged();
}

void NetworkMonitor::saveHistory(const std::optional<QString>& shownMAC) {
    if (!m_history)
        return;
    // The MAC and the unsaved flag are set before the hand-over, because the handler of a finished
    // save clears both; set afterwards, they could outlive the save they belong to.
    if (shownMAC)
        m_shownAfterSave.insert(*shownMAC);
    m_historyUnsaved = true;
    handHistory();
}

// Needs a loaded history, which both callers check. The number returned identifies this change
// when its outcome is asked for.
quint64 NetworkMonitor::handHistory() {
    // A change made for this network while it was being entered may wait unsaved with the
    // writer: the history goes on from it, or a later take-in of the save would undo it.
    if (std::optional<NetworkHistory> merged = m_historyWriter->laidOverUnsaved(*m_history))
        m_history = std::move(*merged);
    return m_historyWriter->hand(*m_history);
}

QCoro::Task<std::optional<QString>> NetworkMonitor::saveHistoryNow() {
    if (!m_history)
        co_return QStringLiteral("there is no history to save");
    m_historyUnsaved = true;
    // Copied before the wait, during which the current history may become another network's.
    const QString networkID = m_history->networkID;
    const quint64 change = handHistory();
    QCoro::Task<std::optional<QString>> saving = m_historyWriter->outcome(networkID, change);
    std::optional<QString> failure = co_await std::move(saving);
    co_return failure;
}

void NetworkMonitor::noteHistorySave(const QString& networkID,
                                     const std::optional<QString>& failure) {
    // A save of a network left says nothing of the current one; the writer goes on with it.
    if (!m_history || m_history->networkID != networkID)
        return;
    // With what another program saved meanwhile, and the changes made here while waiting.
    const std::optional<QMap<QString, BlockEntry>> blocksBefore = m_history->blocks;
    m_history->takeInSaves();
    if (m_history->blocks != blocksBefore)
        showBlocksTakenIn(blocksBefore);
    // A successful save may be older than the newest change. Then the history is still unsaved and
    // there is no failure, so neither branch runs: an earlier problem stays published and the
    // devices wait for a later save.
    m_historyUnsaved = m_historyWriter->isUnsaved(networkID);
    if (!m_historyUnsaved) {
        setSaveProblem(std::nullopt);
        // The set is emptied before the loop, so an edit made in response to a shown device can
        // add its MAC for the next save without disturbing this iteration.
        const QSet<QString> shown = std::exchange(m_shownAfterSave, {});
        for (const QString& mac : shown)
            showStoredDevice(mac);
    } else if (failure) {
        setSaveProblem(SaveProblem{historyFolder(networkID), *failure});
    }
}

QList<Device> NetworkMonitor::publishedDevices() const {
    QList<Device> devices = m_history ? m_history->devices.values() : QList<Device>();
    // Devices with the same last-seen time keep the order the history lists them in, so they don't
    // swap places between publications.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const Device& a, const Device& b) { return a.lastSeen > b.lastSeen; });
    return devices;
}

}  // namespace velmora
