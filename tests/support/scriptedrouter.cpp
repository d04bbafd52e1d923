/*
 * Plays a router and a keyring from settings that a test can change between calls. Detection hands
 * out drivers that share one ScriptedRouter, so what one conversation blocks is still there for
 * the next. A change notes its call, waits out the delay, throws what is scripted, and only then
 * touches the router's state; failuresAfterChange is thrown once that is done. The sign-in store
 * waits out a hang before it looks at its lock.
 */
#include "support/scriptedrouter.h"

#include "router/diagnosticpages.h"
#include "router/unknownrouter.h"

namespace velmora::test {

namespace {

void throwNext(QList<RouterError>& failures) {
    if (!failures.isEmpty())
        throw failures.takeFirst();
}

// An empty entry is used up too and lets one call through: with {none, error} the first call
// succeeds, the second throws and later ones succeed again.
void throwNext(QList<std::optional<RouterError>>& failures) {
    if (!failures.isEmpty()) {
        if (const std::optional<RouterError> failure = failures.takeFirst())
            throw *failure;
    }
}

void throwWhileSet(const std::optional<RouterError>& refusal) {
    if (refusal)
        throw *refusal;
}

RouterError noAddressShown() {
    return RouterError::unexpected(QStringLiteral(
        "The FRITZ!Box doesn't show an address for this device right now, so it can't be "
        "changed."));
}

}  // namespace

// The base class reads the brand before the pointer is moved away. After that only m_router is
// valid, which is why m_calls falls back to m_router->calls; m_router must stay declared before
// m_calls.
ScriptedRouterDriver::ScriptedRouterDriver(std::shared_ptr<ScriptedRouter> router,
                                           QStringList* calls)
    : RouterDriver(router->brand), m_router(std::move(router)),
      m_calls(calls ? calls : &m_router->calls) {}

QCoro::Task<> ScriptedRouterDriver::wait(std::chrono::milliseconds delay) {
    if (m_router->clock && delay.count() > 0)
        co_await m_router->clock->sleep(delay);
}

// The call is noted before the wait, so a test can see a slow sign-in that is still pending.
// Scripted failures come before the credentials check, so they hit correct credentials as well;
// with `accepts` unset, any credentials pass.
QCoro::Task<> ScriptedRouterDriver::signIn(QString user, QString password) {
    m_calls->append(QStringLiteral("signIn ") + user + u' ' + password);
    co_await wait(m_router->signInDelay);
    throwNext(m_router->signInFailures);
    throwWhileSet(m_router->refusesSignIns);
    const std::optional<RouterSignIn>& accepted = m_router->accepts;
    if (accepted && (accepted->user != user || accepted->password != password))
        throw RouterError::wrongPassword();
}

void ScriptedRouterDriver::throwChangeFailure() {
    throwNext(m_router->changeFailures);
    throwWhileSet(m_router->refusesChanges);
}

QCoro::Task<> ScriptedRouterDriver::signOut() {
    m_calls->append(QStringLiteral("signOut"));
    throwNext(m_router->signOutFaults);
    co_return;
}

// The returned count is pagesSaved even when nothing is written. With writesPages and a count of
// 3, the files are /page0.html to /page2.html.
QCoro::Task<int> ScriptedRouterDriver::saveDiagnosticPages() {
    m_calls->append(QStringLiteral("pages"));
    if (m_router->writesPages) {
        resetDiagnosticsFolder();
        for (int page = 0; page < m_router->pagesSaved; ++page)
            saveDiagnosticPage(QStringLiteral("/page%1.html").arg(page), QStringLiteral("page"));
    }
    co_return int(m_router->pagesSaved);
}

QCoro::Task<RouterSnapshot> ScriptedRouterDriver::snapshot() {
    m_calls->append(QStringLiteral("snapshot"));
    throwNext(m_router->snapshotFailures);
    // The explicit copy keeps `reading` intact for the next snapshot, since co_return would
    // otherwise move from it.
    co_return RouterSnapshot(m_router->reading);
}

QCoro::Task<QSet<QString>> ScriptedRouterDriver::blockedMACs() {
    if (!m_router->canBlock)
        co_return co_await RouterDriver::blockedMACs();
    m_calls->append(QStringLiteral("blockedMACs"));
    throwNext(m_router->readBackFailures);
    if (const std::optional<ScriptedAddressBars>& bars = m_router->addressBars) {
        QSet<QString> listed, blocked;
        // The result is worked out from addresses on each read: if two listed MACs share a barred
        // address, both show as blocked, while a barred address without a listed host shows
        // nowhere.
        for (auto host = bars->hosts.cbegin(); host != bars->hosts.cend(); ++host) {
            listed.insert(host.key());
            if (bars->barred.contains(host.value()))
                blocked.insert(host.key());
        }
        noteBlockListShows(std::move(listed));
        co_return blocked;
    }
    noteBlockListShows(m_router->attached);
    // With A and B blocked and B and C attached, only B is returned; A stays in `blocked` and
    // shows again once it is attached.
    if (m_router->attached)
        co_return m_router->blocked & *m_router->attached;
    co_return QSet<QString>(m_router->blocked);
}

QCoro::Task<> ScriptedRouterDriver::block(QString mac, QString name) {
    if (!m_router->canBlock)
        co_return co_await RouterDriver::block(mac, name);
    m_calls->append(QStringLiteral("block ") + mac + u' ' + name);
    co_await wait(m_router->changeDelay);
    if (m_router->addressBars) {
        // Cleared first, so that a failed address lookup below cannot leave an earlier block's
        // address to be reported.
        m_blockedAddress.reset();
        // The address the caller recorded is the one the bar is made for.
        const QString address = m_plannedBlock && m_plannedBlock->first == mac
                                    ? m_plannedBlock->second
                                    : listedAddress(mac);
        // A plan serves one block only; a later block of the same device looks its address up
        // afresh.
        m_plannedBlock.reset();
        // Set before the scripted failure can be thrown, so blockedAddress() names the address
        // even when the change fails.
        m_blockedAddress = address;
        throwChangeFailure();
        m_router->addressBars->barred.insert(address);
        throwNext(m_router->failuresAfterChange);
        co_return;
    }
    throwChangeFailure();
    if (m_router->listsBlocked)
        m_router->blocked.insert(mac);
    throwNext(m_router->failuresAfterChange);
}

QCoro::Task<> ScriptedRouterDriver::unblock(QString mac) {
    if (!m_router->canBlock)
        co_return co_await RouterDriver::unblock(mac);
    m_calls->append(QStringLiteral("unblock ") + mac);
    co_await wait(m_router->changeDelay);
    if (m_router->addressBars) {
        // Looked up before the scripted failures: a device that is not listed throws here and
        // leaves changeFailures unconsumed.
        const QString address = listedAddress(mac);
        throwChangeFailure();
        release(address);
    } else {
        throwChangeFailure();
        m_router->blocked.remove(mac);
    }
    throwNext(m_router->failuresAfterChange);
}

QString ScriptedRouterDriver::listedAddress(const QString& mac) const {
    const auto host = m_router->addressBars->hosts.constFind(mac);
    if (host == m_router->addressBars->hosts.cend())
        throw noAddressShown();
    return *host;
}

void ScriptedRouterDriver::release(const QString& address) {
    // The test is whether a listed host holds the address, not whether it is barred; releasing a
    // held address without a bar succeeds and changes nothing.
    if (m_router->addressBars->holder(address).isEmpty())
        throw noAddressShown();
    m_router->addressBars->barred.remove(address);
}

QCoro::Task<std::optional<QString>> ScriptedRouterDriver::addressToBlock(QString mac) {
    if (!m_router->addressBars)
        co_return co_await RouterDriver::addressToBlock(mac);
    m_calls->append(QStringLiteral("addressToBlock ") + mac);
    // Dropped before the lookup, which may throw, so no older plan survives a failed call.
    m_plannedBlock.reset();
    const QString address = listedAddress(mac);
    m_plannedBlock = std::pair(mac, address);
    co_return std::optional<QString>(address);
}

// Only the address the block was made for is released: the device's address now may be barred
// by someone else.
QCoro::Task<> ScriptedRouterDriver::unblockAt(QString mac, QString address) {
    if (!m_router->addressBars)
        co_return co_await RouterDriver::unblockAt(mac, address);
    m_calls->append(QStringLiteral("unblockAt ") + mac + u' ' + address);
    co_await wait(m_router->changeDelay);
    throwChangeFailure();
    release(address);
    throwNext(m_router->failuresAfterChange);
}

QCoro::Task<RouterDetection> ScriptedRouterDetector::detect(QString host) {
    calls().append(QStringLiteral("detect ") + host);
    if (m_router->clock && m_router->detectDelay.count() > 0)
        co_await m_router->clock->sleep(m_router->detectDelay);
    throwNext(m_router->detectFaults);
    RouterDetection detection;
    // A start page takes precedence over `answers`. With neither, the detection goes back without
    // a driver.
    if (m_router->unknownStartPage) {
        auto http = std::make_unique<RouterHTTP>(host, false);
        detection.driver =
            std::make_unique<UnknownRouter>(std::move(http), *m_router->unknownStartPage);
    } else if (m_router->answers) {
        detection.driver = std::make_unique<ScriptedRouterDriver>(m_router, m_calls);
    }
    co_return detection;
}

void MemorySignInStore::answer() {
    // Cleared before the waiting calls resume, so that calls made from then on pass straight
    // through.
    hung = false;
    m_waiting.resumeAll();
}

QCoro::Task<> MemorySignInStore::waitWhileHung() {
    if (hung)
        co_await m_waiting.wait();
}

SignInLookup MemorySignInStore::lookUp(const QString& routerKey, SignInAccess access) {
    loads.append(access);
    // Checked before the lock: a locked keyring holding nothing for this key gives an empty lookup
    // and shows no prompt.
    if (!readable || !signIns.contains(routerKey))
        return SignInLookup{};
    if (locked) {
        if (access == SignInAccess::quiet)
            return SignInLookup{std::nullopt, keyringStatus::locked};
        ++prompts;
        if (!promptUnlocks)
            return SignInLookup{std::nullopt, keyringStatus::promptDismissed};
        // The unlock lasts, so later lookups and stores succeed without another prompt until the
        // test locks the keyring again.
        locked = false;
    }
    return SignInLookup{signIns.value(routerKey), keyringStatus::success};
}

QCoro::Task<SignInLookup> MemorySignInStore::load(QString routerKey, SignInAccess access) {
    // The access is recorded only after the wait, so a hung lookup counts in waiting() but is not
    // yet in `loads`.
    co_await waitWhileHung();
    co_return lookUp(routerKey, access);
}

QCoro::Task<qint32> MemorySignInStore::store(QString user, QString password, QString routerKey) {
    co_await waitWhileHung();
    if (locked) {
        ++prompts;
        if (!promptUnlocks)
            co_return keyringStatus::locked;
        locked = false;
    }
    // A failing storeStatus leaves an earlier sign-in for the key untouched, though the keyring
    // may have been unlocked above.
    if (storeStatus == keyringStatus::success)
        signIns.insert(routerKey, RouterSignIn{user, password});
    co_return storeStatus;
}

// The lock is not consulted here, and removing an unknown key does nothing.
QCoro::Task<> MemorySignInStore::remove(QString routerKey) {
    co_await waitWhileHung();
    signIns.remove(routerKey);
}

}  // namespace velmora::test
