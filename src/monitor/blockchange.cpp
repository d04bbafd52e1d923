#include "monitor/networkmonitor.h"

#include "monitor/monitorlog.h"
#include "monitor/monitortexts.h"
#include "monitor/repeatingtimer.h"
#include "monitor/routerchangescope.h"
#include "monitor/routerfailure.h"
#include "monitor/routerreading.h"
#include "router/routerlog.h"

#include <QPointer>
#include <QScopeGuard>

namespace velmora {

QCoro::Task<> NetworkMonitor::blockDevice(Device device, std::optional<QDateTime> until) {
    if (device.isThisMac || device.isGateway)
        co_return;
    const QString mac = device.mac;
    const QString name = device.displayName();
    // Where the router's rule names an address, that address is kept with the block: the
    // device may have left or changed address by the time the block is lifted.
    const auto address = std::make_shared<std::optional<QString>>();
    // Set when the block is first recorded and kept by every later write of its record: it tells
    // this block's entry from one that another program writes meanwhile.
    const auto createdAt = std::make_shared<std::optional<QDateTime>>();
    Clock& clock = m_clock;
    BlockRecord record = [mac, until, &clock, address, createdAt](NetworkHistory& history) {
        QMap<QString, BlockEntry> blocks = history.blocks.value_or(QMap<QString, BlockEntry>());
        // Until the router has named the address of this block's rule, that of the block it
        // renews stands: the earlier rule may still be there.
        const std::optional<QString> ruleAddress =
            *address ? *address : blocks.value(mac).address;
        if (!*createdAt)
            *createdAt = clock.now();
        blocks.insert(mac, BlockEntry{until, **createdAt, ruleAddress});
        history.blocks = std::move(blocks);
    };
    const std::optional<RouterTarget> target = currentRouterTarget();
    const QString networkID = target ? target->networkID : QString();
    const QPointer<NetworkMonitor> self(this);
    // Named before the co_await: g++ 12 destroys a lambda built inside a co_await expression
    // twice, dropping a reference to each string it captured.
    RouterChange block = [self, mac, name, address, record, networkID](RouterDriver& driver) {
        if (!self)
            return driver.block(mac, name);
        return self->blockRecordingAddress(driver, mac, name, address, record, networkID);
    };
    co_await runRouterChange(mac, std::move(block), std::move(record), true,
                             RecordTime::beforeChange);
    // Whatever came of it, the record a lift was retried for is another now, or stands anew.
    if (self)
        m_liftRetries.remove(mac);
}

QCoro::Task<> NetworkMonitor::blockRecordingAddress(RouterDriver& driver, QString mac,
                                                    QString name,
                                                    std::shared_ptr<std::optional<QString>> address,
                                                    BlockRecord record, QString networkID) {
    const QPointer<NetworkMonitor> self(this);
    m_changeNotSent = false;
    std::optional<QString> ruleAddress;
    try {
        ruleAddress = co_await driver.addressToBlock(mac);
    } catch (...) {
        // Nothing was asked of the router: the record written for this block must not stay, or
        // its lift would release whatever address the device holds by then.
        if (self)
            m_changeNotSent = true;
        throw;
    }
    if (ruleAddress && self) {
        // The device moved since its earlier block: that block's rule goes first, or it would
        // stay on an address the device no longer holds with no record left to lift it.
        const std::optional<QString> earlier =
            m_history && m_history->networkID == networkID ? blockRuleAddress(mac) : std::nullopt;
        if (earlier && earlier != ruleAddress) {
            try {
                co_await driver.unblockAt(mac, *earlier);
            } catch (...) {
                // The block itself was never asked for: its record goes back to the earlier one.
                if (self)
                    m_changeNotSent = true;
                throw;
            }
            if (self)
                m_earlierRuleLifted = true;
        }
        // On disk before the router hears of the block: a program killed during the change
        // leaves a record that says which rule to lift.
        *address = ruleAddress;
        if (self) {
            recordBlocks(networkID, record);
            QCoro::Task<std::optional<QString>> saving = m_historyWriter->flush(networkID);
            const std::optional<QString> notSaved = co_await std::move(saving);
            // A rule the file does not name would outlive a quit with nothing left to lift it.
            if (notSaved && self) {
                m_changeNotSent = true;
                throw RouterError::unexpected(
                    monitortexts::blockNotRecorded(*notSaved, historyFolder(networkID)));
            }
        }
    }
    // Also when the block fails: the router may hold a rule for that address all the same.
    try {
        co_await driver.block(mac, name);
    } catch (...) {
        if (const std::optional<QString> blocked = driver.blockedAddress())
            *address = blocked;
        throw;
    }
    *address = driver.blockedAddress();
}

namespace {

// The change of a try that only reads the list (the router took the unblock before), or of a
// lift whose rule stays for another record.
QCoro::Task<> nothingToChange(RouterDriver&) {
    co_return;
}

}  // namespace

QCoro::Task<> NetworkMonitor::unblockDevice(QString mac) {
    const QPointer<NetworkMonitor> self(this);
    co_await takeInRecordsBeforeLift(mac, true);
    if (!self)
        co_return;
    const SharedLift shared = co_await liftRecordOnSharedAddress(mac, SignInRequest::user);
    if (!self || shared != SharedLift::notShared)
        co_return;
    co_await unblock(std::move(mac), SignInRequest::user);
}

QCoro::Task<bool> NetworkMonitor::unblock(QString mac, SignInRequest request, bool confirmOnly) {
    RouterChange unblock = confirmOnly ? RouterChange(nothingToChange) : unblockChange(mac);
    BlockRecord record = recordRemoval(mac);
    co_return co_await runRouterChange(mac, std::move(unblock), std::move(record), false,
                                       RecordTime::afterChange, request);
}

NetworkMonitor::BlockRecord NetworkMonitor::recordRemoval(const QString& mac) {
    return [mac](NetworkHistory& history) {
        if (history.blocks)
            history.blocks->remove(mac);
    };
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
    return runRouterChange(mac, unblockChange(mac), BlockRecord(), false);
}

std::optional<QString> NetworkMonitor::blockRuleAddress(const QString& mac) const {
    if (!m_history || !m_history->blocks || ruleAddressShared(mac))
        return std::nullopt;
    return m_history->blocks->value(mac).address;
}

NetworkMonitor::RouterChange NetworkMonitor::unblockChange(const QString& mac) {
    // The record is looked up when the change runs, after the wait for the router: a block
    // renewed meanwhile may have been made for another address.
    const QPointer<NetworkMonitor> self(this);
    return [self, mac](RouterDriver& driver) {
        if (!self || !self->m_history || !self->m_history->blocks ||
            !self->m_history->blocks->contains(mac))
            return driver.unblock(mac);
        if (self->recordedRuleAddress(mac)) {
            if (const std::optional<QString> address = self->blockRuleAddress(mac))
                return driver.unblockAt(mac, *address);
            // Another record stands on the rule: it stays for that record to lift.
            return nothingToChange(driver);
        }
        // The record does not tell this block's rule from the others: whatever rule of ours no
        // other record accounts for goes with it.
        return driver.unblockRecorded(mac, otherRecordedBlocks(*self->m_history->blocks, mac));
    };
}

QCoro::Task<bool> NetworkMonitor::changeRouterBlock(QString mac, RouterChange change) {
    return runRouterChange(std::move(mac), std::move(change), BlockRecord(), std::nullopt);
}

void NetworkMonitor::recordBlocks(const QString& networkID, const BlockRecord& record) {
    if (m_history && m_history->networkID == networkID) {
        record(*m_history);
        saveHistory();
        return;
    }
    // The network was left while the router made the change: its record goes to that network's
    // file, where the next visit finds it (and lifts a temporary block once due).
    m_historyWriter->amend(networkID, record);
}

namespace {

// Puts a MAC's block record back as `source` holds it (none: no history at all): the change it
// stood for was not made. With `createdAt`, only while the record is still the one made then:
// another program may have written its own since.
NetworkMonitor::BlockRecord restoredBlockRecord(const QString& mac, const NetworkHistory* source,
                                                std::optional<QDateTime> createdAt = std::nullopt) {
    const bool hadBlocks = source && source->blocks;
    std::optional<BlockEntry> entry;
    if (hadBlocks && source->blocks->contains(mac))
        entry = source->blocks->value(mac);
    return [mac, hadBlocks, entry, createdAt](NetworkHistory& history) {
        if (!history.blocks)
            return;
        // In whole seconds, as the file keeps it.
        if (createdAt && (!history.blocks->contains(mac) ||
                          history.blocks->value(mac).createdAt.toSecsSinceEpoch() !=
                              createdAt->toSecsSinceEpoch()))
            return;
        if (entry)
            history.blocks->insert(mac, *entry);
        else
            history.blocks->remove(mac);
        if (!hadBlocks && history.blocks->isEmpty())
            history.blocks.reset();
    };
}

// Puts the file's record of the MAC in `history` where `history` has none, or an older one.
void takeInNewerRecord(NetworkHistory& history, const QString& mac, const BlockEntry& stored) {
    QMap<QString, BlockEntry> blocks = history.blocks.value_or(QMap<QString, BlockEntry>());
    const auto held = blocks.constFind(mac);
    if (held != blocks.cend() &&
        held->createdAt.toSecsSinceEpoch() >= stored.createdAt.toSecsSinceEpoch())
        return;
    blocks.insert(mac, stored);
    history.blocks = std::move(blocks);
}

// Whether the record the file held before a block stands for the rule the block may have made:
// where the family blocks by address, only while the block was for the same address.
bool earlierRecordCovers(const QString& mac,
                         const std::optional<QMap<QString, BlockEntry>>& storedBlocks,
                         const NetworkMonitor::BlockRecord& record) {
    if (!storedBlocks || !storedBlocks->contains(mac))
        return false;
    NetworkHistory renewed;
    renewed.blocks = storedBlocks;
    record(renewed);
    return renewed.blocks->value(mac).address == storedBlocks->value(mac).address;
}

// Whether the router's list may tell what a failed change did. Not after a refusal of the
// sign-in, which ends the session, nor of a family that keeps no such list.
bool listMayTell(const RouterFailure& why) {
    return !why.is(RouterError::Kind::wrongPassword) && !why.is(RouterError::Kind::lockedOut) &&
           !why.is(RouterError::Kind::unsupported);
}

}  // namespace

QCoro::Task<bool> NetworkMonitor::runRouterChange(QString mac, RouterChange change,
                                                  BlockRecord record,
                                                  std::optional<bool> blockedAfter,
                                                  RecordTime when, SignInRequest request) {
    if (m_quitting)
        co_return false;
    forgetBlockReadBack();
    if (isChangingNetwork()) {
        setBlockError(monitortexts::networkChangedBeforeRouter());
        co_return false;
    }
    const QPointer<NetworkMonitor> self(this);
    const std::optional<RouterTarget> target = currentRouterTarget();
    // Not a conditional expression around the co_await: g++ 12 destroys its result twice.
    SignInLookup lookup;
    if (target)
        lookup = co_await lookUpSignIn(request);
    if (!self)
        co_return false;
    const std::optional<RouterSignIn>& signIn = lookup.signIn;
    if (!signIn) {
        if (lookup.status == keyringStatus::success)
            m_blockListAfterChange = BlockListAfterChange::none;
        setBlockError(signInMissingSentence(lookup));
        co_return false;
    }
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
    forgetBlockReadBack();

    // The record, with its end, is on disk before the router hears of the block: a program that
    // is killed, or a disk that fills, mid-change can leave a block on the router, but never one
    // that nothing will lift.
    BlockRecord undo;
    // The same once the block's change has lifted the rule of the block it renews.
    BlockRecord undoAfterLift;
    bool recordedBefore = false;
    // The file's block records before this change.
    std::optional<QMap<QString, BlockEntry>> storedBlocks;
    if (when == RecordTime::beforeChange && record) {
        // What the file holds now, with what other programs saved since this one loaded it: the
        // block this one renews may have been lifted and its record removed meanwhile. Taken in
        // before this block's record is made, which keeps the address of the one it renews.
        QCoro::Task<std::optional<QString>> takingIn = saveHistoryNow();
        const std::optional<QString> notTakenIn = co_await std::move(takingIn);
        if (!self)
            co_return false;
        if (notTakenIn) {
            setBlockError(
                monitortexts::blockNotRecorded(*notTakenIn, historyFolder(target->networkID)));
            co_return false;
        }
        QCoro::Task<NetworkHistory> loading = m_historyWriter->loadFile(target->networkID);
        const NetworkHistory stored = co_await std::move(loading);
        if (!self)
            co_return false;
        if (currentRouterTarget() != target) {
            setBlockError(monitortexts::networkChangedBeforeRouter());
            co_return false;
        }
        recordedBefore = stored.blocks && stored.blocks->contains(mac);
        storedBlocks = stored.blocks;
        // Once the rule of the block this one renews is lifted, no record of it may stand.
        NetworkHistory earlierLifted;
        earlierLifted.blocks = stored.blocks;
        if (earlierLifted.blocks)
            earlierLifted.blocks->remove(mac);
        // Another program's newer block of this device names the address its rule stands on:
        // this block renews it, and lifts that rule first where the device moved since.
        if (recordedBefore)
            takeInNewerRecord(*m_history, mac, stored.blocks->value(mac));
        // A record that cannot be saved goes back as this one held it.
        const BlockRecord unsaved = restoredBlockRecord(mac, &*m_history);
        record(*m_history);
        const QDateTime createdAt = m_history->blocks->value(mac).createdAt;
        undo = restoredBlockRecord(mac, &stored, createdAt);
        undoAfterLift = restoredBlockRecord(mac, &earlierLifted, createdAt);
        const std::optional<QString> notSaved = co_await saveHistoryNow();
        if (!self)
            co_return false;
        if (notSaved) {
            // Also off the writer's record, which would write it at its next try.
            recordBlocks(target->networkID, unsaved);
            setBlockError(
                monitortexts::blockNotRecorded(*notSaved, historyFolder(target->networkID)));
            co_return false;
        }
        if (currentRouterTarget() != target) {
            recordBlocks(target->networkID, undo);
            setBlockError(monitortexts::networkChangedBeforeRouter());
            co_return false;
        }
    }
    // Takes the record back once the router is known not to have made the change.
    const auto takeBack = [&] {
        if (self && undo)
            recordBlocks(target->networkID, m_earlierRuleLifted ? undoAfterLift : undo);
    };

    std::unique_ptr<RouterDriver> driver =
        (co_await m_services.routerDetector->detect(target->gateway)).driver;
    if (!self)
        co_return false;
    if (!driver) {
        takeBack();
        setBlockError(RouterError::unsupported().description());
        co_return false;
    }

    // Whether the driver holds a session now, and whether the change has been set off.
    bool signedIn = false;
    bool changeTried = false;
    bool sessionEnded = false;
    std::exception_ptr failure;
    try {
        co_await driver->signIn(signIn->user, signIn->password);
        signedIn = true;
        changeTried = true;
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
        signedIn = false;
        co_await clock.sleep(sessionRetryWait);
        try {
            co_await driver->signIn(signIn->user, signIn->password);
            signedIn = true;
            co_await change(*driver);
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // The list is read after the change also when it failed: a router may make a change and
    // answer it with an error, and the list is then its word on what the change did. A list that
    // cannot be read keeps the previous one.
    std::optional<QSet<QString>> readBack;
    // Whether the list read can tell of the device at all: one that holds only the devices
    // attached now says nothing of a device that is away, and the change's own answer decides.
    bool listShowsDevice = false;
    QString unreadList;
    if (signedIn && (!failure || listMayTell(routerFailure(failure)))) {
        try {
            readBack = co_await driver->blockedMACs();
        } catch (...) {
            unreadList = routerFailureSentence(std::current_exception());
        }
        listShowsDevice = readBack && driver->blockListShows(mac);
        // Another network's router list means nothing here.
        if (self && readBack && currentRouterTarget() == target) {
            QSet<QString> shown = *readBack;
            if (!listShowsDevice) {
                const bool blocked = blockedAfter && !failure ? *blockedAfter
                                                              : m_blockedMACs.contains(mac);
                if (blocked)
                    shown.insert(mac);
                else
                    shown.remove(mac);
            }
            setBlockedMACs(std::move(shown));
            m_blockListAfterChange = listShowsDevice || !failure ? BlockListAfterChange::read
                                                                 : BlockListAfterChange::silent;
        }
        if (self && !readBack)
            m_blockReadBackError = unreadList;
    }
    // An unblock of a rule made for a recorded address is checked by the driver at that address:
    // the list tells of the address the device holds now, which someone else may have barred.
    const bool driverChecksLift =
        blockedAfter == false && self && (m_changeLiftsAtAddress || recordedRuleAddress(mac));
    // Whether the list read shows what the change was to do; none when no list was read, it
    // cannot show the device, or it does not tell of the change's rule.
    std::optional<bool> listShowsChange;
    if (listShowsDevice && blockedAfter && !driverChecksLift)
        listShowsChange = readBack->contains(mac) == *blockedAfter;
    // Some families acknowledge a change they never apply, and check nothing themselves: the list
    // read back is the router's word on it. An unblock counts as made only once a list shows it:
    // until then the block may stand, so its record does too, and expiry tries again.
    std::optional<QString> notApplied;
    if (!failure && listShowsChange == false)
        notApplied = *blockedAfter ? monitortexts::blockNotApplied()
                                   : monitortexts::unblockNotApplied();
    else if (!failure && blockedAfter == false && !readBack && !driverChecksLift)
        notApplied = monitortexts::unblockNotConfirmed(unreadList);
    // A failed change that the list shows made all the same. Not a renewed block, which the list
    // showed before, nor an unblock whose rule names an address: the list tells of the device's
    // address now, and only the driver's own check of the recorded one says whether its rule went.
    const bool madeDespiteFailure =
        failure && !m_changeNotSent && listShowsChange == true &&
        (blockedAfter == true ? !recordedBefore : !driverChecksLift);
    co_await driver->signOut();
    if (!self)
        co_return (!failure || madeDespiteFailure) && !notApplied;
    // The router took an unblock whose list could not be read: until a list says otherwise the
    // device is not shown as blocked, and the next try only reads the list.
    m_changeUnconfirmed = !failure && blockedAfter == false && !readBack && !driverChecksLift;
    if (m_changeUnconfirmed && currentRouterTarget() == target && m_blockedMACs.contains(mac)) {
        QSet<QString> shown = m_blockedMACs;
        shown.remove(mac);
        setBlockedMACs(std::move(shown));
    }

    if (failure) {
        const RouterFailure why = routerFailure(failure);
        if (why.is(RouterError::Kind::wrongPassword))
            m_routerPaused = true;
        if (why.is(RouterError::Kind::unsupported))
            m_blockListAfterChange = BlockListAfterChange::none;
        noteSignInRefusal(*signIn, failure);
        // A block's record is taken back only when nothing reached the router's change, or the
        // router refused it and either its list does not show the block, or an earlier record
        // still covers what it shows. A list that cannot show the device leaves the record: a
        // router may make a change and answer it with an error, and nothing then tells. A record
        // kept for a block that did not happen is harmless: the next reading that lists the
        // device unblocked drops it, and at its end the unblock finds nothing to lift. One
        // dropped for a block that did happen would leave the device blocked for good.
        const bool notMade =
            !changeTried || m_changeNotSent || why.is(RouterError::Kind::unsupported) ||
            (why.isRefusal() &&
             (listShowsChange == false || earlierRecordCovers(mac, storedBlocks, record)));
        if (notMade)
            takeBack();
        else if (undo && record)
            recordBlocks(target->networkID, record);
        if (madeDespiteFailure) {
            // The router's answer is kept in its log; the user sees the change made, as it is.
            logBlockError(why.sentence);
            changeMade(mac);
            if (!undo && record)
                recordBlocks(target->networkID, record);
            co_return true;
        }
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
    changeMade(mac);
    // A record written before the change is written again: what the router answered (the
    // address its rule was made for) belongs with it.
    if (record)
        recordBlocks(target->networkID, record);
    co_return true;
}

QCoro::Task<> NetworkMonitor::prepareToQuit() {
    m_quitting = true;
    m_usageTimer.reset();
    m_blockTimer.reset();
    m_scanTimer.reset();
    const QPointer<NetworkMonitor> self(this);
    if (m_routerChanges > 0) {
        const auto ended = std::make_shared<bool>(false);
        endQuitWaitLater(ended);
        while (m_routerChanges > 0 && !*ended)
            co_await m_routerChangesDone.wait();
    }
    if (!self)
        co_return;
    // The changes of every network, also those left, that are not on disk yet.
    const QList<HistoryWriter::Unsaved> unsaved =
        co_await m_historyWriter->finish(historyQuitLimit);
    logHistoriesNotSaved(unsaved);
}

QCoro::Task<> NetworkMonitor::endQuitWaitLater(std::shared_ptr<bool> ended) {
    const QPointer<NetworkMonitor> self(this);
    co_await m_clock.sleep(routerChangeQuitLimit);
    *ended = true;
    if (self)
        m_routerChangesDone.resumeAll();
}

void NetworkMonitor::forgetBlockReadBack() {
    m_blockReadBackError.reset();
    m_blockListAfterChange = BlockListAfterChange::unknown;
    m_changeUnconfirmed = false;
    m_changeNotSent = false;
    m_earlierRuleLifted = false;
    m_changeLiftsAtAddress = false;
}

void NetworkMonitor::changeMade(const QString& mac) {
    setBlockError(std::nullopt);
    setExpiryError(mac, std::nullopt);
    m_liftRetries.remove(mac);
}

bool NetworkMonitor::recordedRuleAddress(const QString& mac) const {
    return m_history && m_history->blocks && m_history->blocks->value(mac).address;
}

void NetworkMonitor::setBlockInProgress(const QString& mac, bool inProgress) {
    if (inProgress)
        m_blockInProgress.insert(mac);
    else
        m_blockInProgress.remove(mac);
    Q_EMIT blockInProgressChanged();
}

}  // namespace velmora
