#pragma once

#include "discovery/localnetwork.h"
#include "discovery/usagemeter.h"
#include "discovery/vendortable.h"
#include "model/device.h"
#include "model/devicekind.h"
#include "model/networkhistory.h"
#include "monitor/historywriter.h"
#include "monitor/monitorservices.h"
#include "monitor/routerlock.h"
#include "monitor/waitingtasks.h"
#include "router/routerdriver.h"
#include "router/routersnapshot.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class RepeatingTimer;

// What the monitor knows of the current network's stored router sign-in. The views read it
// instead of the keyring, which may be slow, locked or gone.
enum class SignInState {
    unknown,     // being looked up
    stored,      // a readable sign-in is stored
    missing,     // none is stored (or there is no network history to key one by)
    locked,      // one is stored in a locked keyring; no prompt was shown, or it was cancelled
    unreadable,  // the keyring could not be asked: none runs, it does not answer, or it refused
};

SignInState signInStateOf(const SignInLookup& lookup);

// Who wants a sign-in looked up, which decides whether the keyring may prompt to unlock.
enum class SignInRequest {
    check,       // a view refreshing what it shows: never prompts
    background,  // polling, expiry, a new network: prompts unless the user cancelled a prompt
    user,        // the user's own action: may prompt again after a cancelled prompt
};

// The one live model of the program: the current network, its devices and history, this
// computer's traffic, the router's state, and the timers that keep them fresh. Every published
// field announces its change through its signal. Main thread only.
//
// The operations are spread over files by concern: state, start-up and timers here and in
// networkmonitor.cpp; the scan in monitorscan.cpp; the user's device edits in deviceedits.cpp;
// router polling and block expiry in their own files.
class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultScanInterval = 60;
    static constexpr std::chrono::seconds usageInterval{3};
    static constexpr std::chrono::seconds blockExpiryInterval{30};
    static constexpr std::chrono::seconds routerPollInterval{300};
    static constexpr std::chrono::seconds browsingLifetime{300};
    static constexpr std::chrono::seconds sessionRetryWait{2};
    // How long background work (a scan's poll, an expiry pass) waits for the keyring.
    static constexpr std::chrono::seconds signInWaitLimit{10};
    // How long expiry leaves a router alone that locked sign-in without saying for how long.
    static constexpr std::chrono::seconds defaultLockOut{300};
    // The longest quitting waits for a block or unblock already talking to the router: enough for
    // the two detection probes (6 s each), a sign-in, the change, its one retry after
    // sessionRetryWait and the read-back at a slow router's pace.
    static constexpr std::chrono::seconds routerChangeQuitLimit{60};
    // After a failed or unconfirmed lift of an ended block, that record's next try waits twice as
    // long as the try before: the first wait, then twice that, and so on up to the longest.
    static constexpr std::chrono::seconds liftRetryFirstWait{30};
    static constexpr std::chrono::seconds liftRetryLongestWait{1800};
    // The longest quitting waits for the history's unsaved changes to be written, once the
    // router changes are made.
    static constexpr std::chrono::seconds historyQuitLimit{10};

    // One change on the router's blocked list, run on a signed-in driver.
    using RouterChange = std::function<QCoro::Task<>(RouterDriver&)>;
    // Writes the outcome of a change the router made into the history of the network it was made
    // on.
    using BlockRecord = std::function<void(NetworkHistory&)>;

    explicit NetworkMonitor(MonitorServices services = systemMonitorServices(),
                            QObject* parent = nullptr);
    ~NetworkMonitor() override;

    // Published state.
    const QList<Device>& devices() const { return m_devices; }
    const std::optional<LocalNetwork>& network() const { return m_network; }
    bool isScanning() const { return m_isScanning; }
    const std::optional<QDateTime>& lastScan() const { return m_lastScan; }
    const QString& status() const { return m_status; }
    const UsageSnapshot& usage() const { return m_usage; }
    qsizetype vendorCount() const { return m_vendorCount; }
    double scanInterval() const { return m_scanInterval; }
    const QString& routerStatus() const { return m_routerStatus; }
    bool routerBusy() const { return m_routerBusy; }
    const QList<RouterLinkUsage>& routerLinks() const { return m_routerLinks; }
    const std::optional<QDateTime>& routerLastUpdate() const { return m_routerLastUpdate; }
    const QSet<QString>& blockedMACs() const { return m_blockedMACs; }
    const QSet<QString>& blockInProgress() const { return m_blockInProgress; }
    const std::optional<QString>& blockError() const { return m_blockError; }
    // Why the history could not be saved, while changes wait to be written (a full disk, a
    // read-only folder); none once they are.
    const std::optional<QString>& saveError() const { return m_saveError; }
    // The same trouble in parts: the folder of the history file and why it could not be written.
    struct SaveProblem {
        QString folder;
        QString reason;
        bool operator==(const SaveProblem&) const = default;
    };
    const std::optional<SaveProblem>& saveProblem() const { return m_saveProblem; }

    // Read by the views and the merge, not announced.
    const std::optional<NetworkHistory>& history() const { return m_history; }
    bool routerPaused() const { return m_routerPaused; }
    const std::optional<RouterSnapshot>& routerSnapshot() const { return m_routerSnapshot; }
    const VendorTable& vendors() const { return m_vendors; }
    bool isStarted() const { return m_started; }
    // The stored sign-in of the current network as the last lookup found it; never asks the
    // keyring. signInProblem() is the keyring's status behind `locked` and `unreadable`.
    SignInState signInState() const { return m_signInState; }
    qint32 signInProblem() const { return m_signInProblem; }
    // Looks the current network's sign-in up again without a prompt; signInStateChanged()
    // follows. For views about to offer blocking.
    void refreshSignInState();
    // The user asked to unlock the keyring: one lookup that may prompt, also after a cancelled
    // prompt.
    QCoro::Task<> unlockKeyring();
    // The sign-in stored for the current network, for Settings to show; the user opened it, so
    // the keyring may prompt. A locked or unreadable keyring is said in routerStatus.
    QCoro::Task<std::optional<RouterSignIn>> readStoredSignIn();
    // Why the expiry of the device's block has not lifted it yet; none while nothing held it up.
    std::optional<QString> expiryError(const QString& mac) const;

    // The devices whose last connection session is still open.
    int onlineCount() const;

    // The period the scan timer really uses for a scan interval: a value that is no positive
    // number means the default, the rest is kept within one second and one week.
    static std::chrono::milliseconds scanTimerInterval(double seconds);
    // Stores the interval, writes it to the settings ("scanInterval") and, once started,
    // replaces the scan timer; on every assignment, also of the same value.
    void setScanInterval(double seconds);

    // The application's start, once: DNS-SD browsing, the usage and block-expiry timers, then in
    // a task the manufacturer table, the first scan and the scan timer. Later calls do nothing.
    void start();
    // The command-line modes' start: browsing, the manufacturer table and one scan; no timers.
    QCoro::Task<> prepare();
    // One full scan; returns at once while another runs. Destroy the monitor only while no scan
    // runs.
    QCoro::Task<> scan();
    // Downloads the manufacturer table anew, then scans.
    QCoro::Task<> reloadVendors();
    // This computer's traffic on the network's interface, when there is a network.
    void updateUsage();
    // Writes the day's traffic totals that are still kept in memory: the program is ending.
    void storeUsageTotals();

    // The user's edits of a stored device; each saves the history and republishes the device.
    void setCustomName(const QString& mac, const QString& name);
    void setKindOverride(std::optional<DeviceKind> kind, const QString& mac);
    void forgetDevice(const QString& mac);

    // The router lock: one router conversation at a time, first come first served.
    QCoro::Task<> acquireRouter();
    void releaseRouter();
    bool routerInUse() const { return m_routerLock.isHeld(); }

    // Reads the router when a sign-in is stored, polling is not paused and the last attempt is at
    // least routerPollInterval old. Attempts are timed by the start of the scan that makes them:
    // scans a timer starts one interval apart then lie exactly that far apart, however long each
    // one's sweep took before its poll.
    QCoro::Task<> pollRouter(QString gateway, QDateTime scanStart);
    // Publishes a reading: link rates against the previous one, the blocked list, and the
    // history's blocks pruned to it when the reading has one.
    void applyRouterSnapshot(const RouterSnapshot& snapshot);
    // Settings' "Save": stores the sign-in for this network (both texts empty: removes it).
    // Returns the sign-in when the store holds exactly the typed one afterwards, so that a test
    // of the connection never falls back on an older one; none after a removal or a failure.
    QCoro::Task<std::optional<RouterSignIn>> saveRouterSignIn(QString user, QString password);
    // Settings' "Test connection": one conversation with status texts, then a scan when the
    // reading succeeded.
    QCoro::Task<> refreshRouter();
    // The rates of the device's router link, when the last reading has it.
    std::optional<RouterLinkUsage> linkUsage(const Device& device) const;
    // The online devices on the router link.
    int onlineDeviceCount(const QString& linkID) const;

    // Cuts the device off the internet until `until` (absent: for good) and records the block.
    // Nothing happens for this computer or the gateway.
    QCoro::Task<> blockDevice(Device device, std::optional<QDateTime> until);
    // Gives the device its internet back and forgets its block record.
    QCoro::Task<> unblockDevice(QString mac);
    // The end of the device's recorded block; none when permanent or not recorded.
    std::optional<QDateTime> blockedUntil(const QString& mac) const;
    // One change on the router under the router lock, retried once after the router ended the
    // session. True when the router made it; failures end up in blockError.
    QCoro::Task<bool> changeRouterBlock(QString mac, RouterChange change);
    QCoro::Task<bool> applyUnblock(QString mac);
    // Lifts the blocks whose time has run out.
    QCoro::Task<> expireBlocks();
    // Why the router's blocked list could not be read back after the last block or unblock;
    // none when it was read, or when the change did not get as far as a read.
    const std::optional<QString>& blockReadBackError() const { return m_blockReadBackError; }
    // What the last block or unblock learnt of the router's blocked list, whatever the change
    // came to.
    enum class BlockListAfterChange {
        unknown,  // not read: the change stopped short of it, or the read failed
        read,     // read after the change: blockedMACs() is that list, and the change's answer
                  // where the list cannot show the device (it holds only attached devices)
        silent,   // read after a failed change, but it cannot show the device: blockedMACs()
                  // keeps the device as it was
        none,     // there is none to read: no sign-in is stored, or the family blocks nothing
    };
    BlockListAfterChange blockListAfterChange() const { return m_blockListAfterChange; }

    // The program is about to end: stops the timers and every router conversation that has not
    // begun talking to the router, then returns once the blocks and unblocks already talking to
    // it are made and recorded, so that a temporary block never stays on the router unrecorded;
    // at most routerChangeQuitLimit later when the router stops answering. Then the histories'
    // unsaved changes are written, for at most historyQuitLimit; the router log names those that
    // could not be, and why.
    QCoro::Task<> prepareToQuit();

Q_SIGNALS:
    void devicesChanged();
    void networkChanged();
    void isScanningChanged();
    void lastScanChanged();
    void statusChanged();
    void usageChanged();
    void vendorCountChanged();
    void scanIntervalChanged();
    void routerStatusChanged();
    void routerBusyChanged();
    void routerLinksChanged();
    void routerLastUpdateChanged();
    void blockedMACsChanged();
    void blockInProgressChanged();
    void blockErrorChanged();
    void saveErrorChanged();
    void signInStateChanged();
    void expiryErrorsChanged();

private:
    void setDevices(QList<Device> devices);
    void setNetwork(std::optional<LocalNetwork> network);
    void setScanning(bool scanning);
    void setLastScan(std::optional<QDateTime> lastScan);
    void setStatus(QString status);
    void setVendors(VendorTable vendors);
    // Every assignment is written to the router log.
    void setRouterStatus(QString status);
    void setRouterLinks(QList<RouterLinkUsage> links);
    void setRouterLastUpdate(std::optional<QDateTime> lastUpdate);
    void setBlockedMACs(QSet<QString> macs);
    // Every assignment of a text is written to the router log.
    void setBlockError(std::optional<QString> error);
    void setSaveProblem(std::optional<SaveProblem> problem);
    // Hands the current history to the writer, which writes it off this thread where the program
    // has one, so that no change waits here for the disk or another program's hold on the file.
    // A failure is published as saveError() until a save that holds the newest change is
    // written; the writer tries again meanwhile. Once written, the history takes in what the
    // save brought, and the shown entry of `shownMAC`, when given, with it.
    void saveHistory(const std::optional<QString>& shownMAC = std::nullopt);
    // The same, for a change that must be on disk before the caller goes on: the answer of the
    // first save that holds it, none when it was written, else why not (the system's words).
    QCoro::Task<std::optional<QString>> saveHistoryNow();
    // Hands the history to the writer, as the line of descent the writer keeps; the change's
    // number.
    quint64 handHistory();
    // A take-in of the file changed the block records: what is shown follows them at once for
    // the devices the last reading cannot tell of, as the next reading would show them.
    void showBlocksTakenIn(const std::optional<QMap<QString, BlockEntry>>& before);
    // Notes how a save of the network's history went: none when written, else why not.
    void noteHistorySave(const QString& networkID, const std::optional<QString>& failure);

    void scheduleScanTimer();
    // The manufacturer table from its source, then one scan.
    QCoro::Task<> loadVendorsAndScan(bool forceRefresh);
    // Loads the history of a newly entered network and forgets the previous router's state. The
    // network left keeps its unsaved changes with the writer, which writes them once it can.
    QCoro::Task<> enterNetwork(QString identity);
    // The history's devices as the views get them: most recently seen first.
    QList<Device> publishedDevices() const;
    // Saves the history after an edit of a stored device and republishes it.
    void storeEditedDevice(const Device& device);
    // Replaces the first shown entry with that MAC by the history's device.
    void showStoredDevice(const QString& mac);

    void setRouterBusy(bool busy);
    void setBlockInProgress(const QString& mac, bool inProgress);
    // A change begins: what the last one read back is no longer told.
    void forgetBlockReadBack();
    // The router a conversation talks to and the network whose history and sign-in it uses.
    struct RouterTarget {
        QString networkID;
        QString gateway;
        bool operator==(const RouterTarget&) const = default;
    };
    // The current network's router, once the scan has matched the network with its history.
    std::optional<RouterTarget> currentRouterTarget() const;
    // A scan has found another network and not yet loaded its history: the history, and the
    // sign-in it keys, may belong to the network just left.
    bool isChangingNetwork() const;
    // The address the router's rule for the MAC's recorded block was made for, where the family
    // blocks by address and no other record stands on it (ruleAddressShared()).
    std::optional<QString> blockRuleAddress(const QString& mac) const;
    // Whether the MAC's record names an address that another record of this network stands on:
    // one made for the same address, or one without an address whose device holds it now. The
    // router's rule there is that record's as well, and stays until the last of them ends.
    bool ruleAddressShared(const QString& mac) const;
    // Before a lift of a record that names an address, and before every lift the user asks for
    // (`whateverTheRecord`): takes in the records the file holds now, another program's among
    // them, as a block does.
    QCoro::Task<> takeInRecordsBeforeLift(QString mac, bool whateverTheRecord = false);
    // Whether a record of `blocks` but that of the MAC `except` stands on `address`
    // (ruleAddressShared()).
    bool recordOnAddress(const QMap<QString, BlockEntry>& blocks, const QString& address,
                         const QString& except) const;
    // What came of the lift of a record on an address another record stands on too.
    enum class SharedLift {
        notShared,  // no other record stands on its address: the lift is the usual one
        ruleStays,  // the record went; the router's rule stays for the other record
        lifted,     // the record went, and with no record left on the address, so did the rule
        failed,     // the record could not go, or the rule not be lifted: the record is kept
    };
    // The MAC's record stands on an address another record stands on too: it goes without a
    // change on the router, whose rule stays for the other, unless once its removal is on disk
    // the file holds no record on the address any more: then the rule there is lifted.
    QCoro::Task<SharedLift> liftRecordOnSharedAddress(QString mac, SignInRequest request);
    // The record of a lift that did not happen goes back, unless the device was blocked anew.
    void putRecordBack(const QString& networkID, const QString& mac, const BlockEntry& entry,
                       bool shownBlocked);
    // A record went with no change on the router.
    void dropShownBlock(const QString& mac);
    // The driver's unblock of the MAC, with that address when there is one.
    RouterChange unblockChange(const QString& mac);
    // The block of the MAC on a signed-in driver. Where the family blocks by address, `record`
    // is saved with the address (in `address`) before the rule is made, and the rule of the
    // device's earlier block, left on an address it no longer holds, is lifted first.
    QCoro::Task<> blockRecordingAddress(RouterDriver& driver, QString mac, QString name,
                                        std::shared_ptr<std::optional<QString>> address,
                                        BlockRecord record, QString networkID);
    // When a block or unblock writes its record: an unblock once the router made it; a block
    // before the router is asked, so that no block ever stands on the router without its record
    // and end on disk, whatever ends the program meanwhile.
    enum class RecordTime { afterChange, beforeChange };
    // A block or unblock: the transaction of changeRouterBlock(), with `record` (when set) on the
    // history of the network the change was made on. Recorded after the change, it is written
    // when the router made it. Recorded before, a record that cannot be saved stops the change,
    // and the record is taken back only when the router refused the change and its list, read
    // after, does not show it. `blockedAfter` is whether the router's list must show the MAC
    // once the change is made: a list read back that shows otherwise fails the change, and an
    // unblock is made only once a list read after it lacks the MAC. A list that cannot show the
    // device (it holds only the devices attached now) says nothing of it: the change's own answer
    // decides. A change that failed but that the list shows made counts as made, its answer kept
    // in the router log only.
    QCoro::Task<bool> runRouterChange(QString mac, RouterChange change, BlockRecord record,
                                      std::optional<bool> blockedAfter,
                                      RecordTime when = RecordTime::afterChange,
                                      SignInRequest request = SignInRequest::user);
    // `confirmOnly`: the router took the unblock at an earlier try, and only its list is read.
    QCoro::Task<bool> unblock(QString mac, SignInRequest request, bool confirmOnly = false);
    // A block or unblock was made: its sentences go, and so does the wait of a lift's retry.
    void changeMade(const QString& mac);
    // Whether the block record of the MAC names the address its rule was made for.
    bool recordedRuleAddress(const QString& mac) const;
    // The next try of a failed or unconfirmed lift of one block record, once its wait is over.
    // It belongs to that record: a record renewed, replaced or gone ends it.
    struct LiftRetry {
        QString networkID;
        // The record's createdAt, in whole seconds as the file keeps it.
        qint64 recordCreated = 0;
        QDateTime triedAt;
        std::chrono::seconds wait{0};
        // The router took the unblock; only a list that confirms it is missing.
        bool accepted = false;
        // The last reading before the try listed what the lift needs (liftTargetListed()).
        bool targetListed = false;
    };
    // Whether the lift of the MAC's ended block waits for its next try now. A reading since the
    // last try that lists what the lift needs, where the one before the try did not, brings the
    // try forward; the waits go on doubling all the same.
    bool liftWaits(const QString& mac, const QString& networkID, const QDateTime& now);
    // Notes a lift that failed, or that the router took without a list to confirm it.
    void noteLiftRetry(const QString& mac, const QString& networkID, bool accepted);
    // Whether the next lift of the MAC only reads the list: the router took the unblock at an
    // earlier try of this record, and no reading since shows the block standing.
    bool liftOnlyConfirms(const QString& mac) const;
    // Ends the retries whose record has gone or is another one now.
    void dropEndedLiftRetries();
    // Whether the last reading lists what a lift of the MAC's record needs: a host at the
    // address the record names, else the device itself.
    bool liftTargetListed(const QString& mac) const;

    // One lookup of the current network's sign-in in the store, shared by everyone who asks
    // while it runs.
    struct SignInFlight {
        QString key;
        bool mayPrompt = false;
        std::optional<SignInLookup> result;
        // Background waiters stopped waiting: the store has not answered within signInWaitLimit.
        bool overdue = false;
        WaitingTasks done;
        // Holds the time limit, which goes with the lookup once everyone has its answer.
        QObject limitContext;
    };
    // The current network's sign-in, off the main thread. A lookup that may prompt runs alone:
    // at most one unlock prompt is ever up. Background requests wait at most signInWaitLimit.
    QCoro::Task<SignInLookup> lookUpSignIn(SignInRequest request);
    QCoro::Task<> runSignInLookup(std::shared_ptr<SignInFlight> flight);
    void signInWaitEnded(SignInFlight& flight);
    void setSignInState(SignInState state, qint32 problem);
    // The sentence for a sign-in that could not be had.
    QString signInMissingSentence(const SignInLookup& lookup) const;
    // A router refused the sign-in: expiry stops signing in with it until it changes or the
    // router's lock-out has passed.
    void noteSignInRefusal(const RouterSignIn& signIn, const std::exception_ptr& failure);
    // The reason expiry does not sign in now, when a refusal of this sign-in still holds.
    std::optional<QString> heldExpiry(const RouterSignIn& signIn);
    void setExpiryError(const QString& mac, std::optional<QString> error);
    // The record of an unblock: the MAC's block record goes.
    static BlockRecord recordRemoval(const QString& mac);
    // Applies `record` to the network's history, the current one or else the newest the writer
    // has (or the stored file), and hands it to the writer.
    void recordBlocks(const QString& networkID, const BlockRecord& record);
    // Counts a block or unblock from its first request to the router until it is recorded
    // (prepareToQuit()).
    class RouterChangeScope;
    // Ends prepareToQuit()'s wait after routerChangeQuitLimit.
    QCoro::Task<> endQuitWaitLater(std::shared_ptr<bool> ended);
    // The router log's "QUIT:" line for each history whose latest changes were not written.
    static void logHistoriesNotSaved(const QList<HistoryWriter::Unsaved>& unsaved);

    MonitorServices m_services;
    Clock& m_clock;
    // Before the published state: it tells the monitor of its saves.
    std::unique_ptr<HistoryWriter> m_historyWriter;

    QList<Device> m_devices;
    std::optional<LocalNetwork> m_network;
    bool m_isScanning = false;
    std::optional<QDateTime> m_lastScan;
    QString m_status;
    UsageSnapshot m_usage;
    qsizetype m_vendorCount = 0;
    double m_scanInterval = defaultScanInterval;
    QString m_routerStatus;
    bool m_routerBusy = false;
    QList<RouterLinkUsage> m_routerLinks;
    std::optional<QDateTime> m_routerLastUpdate;
    std::optional<RouterSnapshot> m_routerSnapshot;
    std::optional<QDateTime> m_routerLastAttempt;
    bool m_routerPaused = false;
    QSet<QString> m_blockedMACs;
    QSet<QString> m_blockInProgress;
    std::optional<QString> m_blockError;
    std::optional<QString> m_saveError;
    std::optional<SaveProblem> m_saveProblem;
    // A change of this history is not on disk yet.
    bool m_historyUnsaved = false;
    // Edited devices shown again once their save is written.
    QSet<QString> m_shownAfterSave;
    std::optional<NetworkHistory> m_history;
    // The network the scan last matched with m_history.
    std::optional<LocalNetwork> m_historyNetwork;
    std::optional<QString> m_blockReadBackError;
    BlockListAfterChange m_blockListAfterChange = BlockListAfterChange::unknown;
    // The last change was an unblock the router took without a list read to confirm it.
    bool m_changeUnconfirmed = false;
    // The change under way stopped before it asked the router to change anything: a block whose
    // device the router shows no address for.
    bool m_changeNotSent = false;
    // The change under way lifted the rule of the block it renews, left where the device was.
    bool m_earlierRuleLifted = false;
    // The change under way lifts the rule at an address it carries, and the driver checks that
    // address itself: the record that named it may be gone already.
    bool m_changeLiftsAtAddress = false;
    QMap<QString, LiftRetry> m_liftRetries;
    bool m_quitting = false;
    SignInState m_signInState = SignInState::missing;
    qint32 m_signInProblem = keyringStatus::success;
    std::shared_ptr<SignInFlight> m_signInFlight;
    // The user cancelled an unlock prompt: background lookups do not prompt until the user acts.
    bool m_unlockDismissed = false;
    struct SignInRefusal {
        QString networkID;
        QByteArray signInDigest;                // of the refused sign-in; the sign-in is not kept
        std::optional<QDateTime> retryAfter;    // the end of the router's lock-out
        QString sentence;
    };
    std::optional<SignInRefusal> m_signInRefusal;
    QMap<QString, QString> m_expiryErrors;
    VendorTable m_vendors;
    bool m_started = false;

    std::unique_ptr<RepeatingTimer> m_usageTimer;
    std::unique_ptr<RepeatingTimer> m_blockTimer;
    std::unique_ptr<RepeatingTimer> m_scanTimer;

    RouterLock m_routerLock;
    int m_routerChanges = 0;
    WaitingTasks m_routerChangesDone;
};

}  // namespace velmora
