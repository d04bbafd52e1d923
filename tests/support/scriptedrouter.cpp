#include "support/scriptedrouter.h"

#include "router/diagnosticpages.h"
#include "router/unknownrouter.h"

namespace velmora::test {

namespace {

void throwNext(QList<RouterError>& failures) {
    if (!failures.isEmpty())
        throw failures.takeFirst();
}

void throwNext(QList<std::optional<RouterError>>& failures) {
    if (!failures.isEmpty()) {
        if (const std::optional<RouterError> failure = failures.takeFirst())
            throw *failure;
    }
}

}  // namespace

ScriptedRouterDriver::ScriptedRouterDriver(std::shared_ptr<ScriptedRouter> router)
    : RouterDriver(router->brand), m_router(std::move(router)) {}

QCoro::Task<> ScriptedRouterDriver::wait(std::chrono::milliseconds delay) {
    if (m_router->clock && delay.count() > 0)
        co_await m_router->clock->sleep(delay);
}

QCoro::Task<> ScriptedRouterDriver::signIn(QString user, QString password) {
    m_router->calls.append(QStringLiteral("signIn ") + user + u' ' + password);
    co_await wait(m_router->signInDelay);
    throwNext(m_router->signInFailures);
}

QCoro::Task<> ScriptedRouterDriver::signOut() {
    m_router->calls.append(QStringLiteral("signOut"));
    throwNext(m_router->signOutFaults);
    co_return;
}

QCoro::Task<int> ScriptedRouterDriver::saveDiagnosticPages() {
    m_router->calls.append(QStringLiteral("pages"));
    if (m_router->writesPages) {
        resetDiagnosticsFolder();
        for (int page = 0; page < m_router->pagesSaved; ++page)
            saveDiagnosticPage(QStringLiteral("/page%1.html").arg(page), QStringLiteral("page"));
    }
    co_return int(m_router->pagesSaved);
}

QCoro::Task<RouterSnapshot> ScriptedRouterDriver::snapshot() {
    m_router->calls.append(QStringLiteral("snapshot"));
    throwNext(m_router->snapshotFailures);
    co_return RouterSnapshot(m_router->reading);
}

QCoro::Task<QSet<QString>> ScriptedRouterDriver::blockedMACs() {
    if (!m_router->canBlock)
        co_return co_await RouterDriver::blockedMACs();
    m_router->calls.append(QStringLiteral("blockedMACs"));
    throwNext(m_router->readBackFailures);
    noteBlockListShows(m_router->attached);
    if (m_router->attached)
        co_return m_router->blocked & *m_router->attached;
    co_return QSet<QString>(m_router->blocked);
}

QCoro::Task<> ScriptedRouterDriver::block(QString mac, QString name) {
    if (!m_router->canBlock)
        co_return co_await RouterDriver::block(mac, name);
    m_router->calls.append(QStringLiteral("block ") + mac + u' ' + name);
    co_await wait(m_router->changeDelay);
    throwNext(m_router->changeFailures);
    if (m_router->listsBlocked)
        m_router->blocked.insert(mac);
    throwNext(m_router->failuresAfterChange);
}

QCoro::Task<> ScriptedRouterDriver::unblock(QString mac) {
    if (!m_router->canBlock)
        co_return co_await RouterDriver::unblock(mac);
    m_router->calls.append(QStringLiteral("unblock ") + mac);
    co_await wait(m_router->changeDelay);
    throwNext(m_router->changeFailures);
    m_router->blocked.remove(mac);
    throwNext(m_router->failuresAfterChange);
}

QCoro::Task<RouterDetection> ScriptedRouterDetector::detect(QString host) {
    m_router->calls.append(QStringLiteral("detect ") + host);
    if (m_router->clock && m_router->detectDelay.count() > 0)
        co_await m_router->clock->sleep(m_router->detectDelay);
    throwNext(m_router->detectFaults);
    RouterDetection detection;
    if (m_router->unknownStartPage) {
        auto http = std::make_unique<RouterHTTP>(host, false);
        detection.driver =
            std::make_unique<UnknownRouter>(std::move(http), *m_router->unknownStartPage);
    } else if (m_router->answers) {
        detection.driver = std::make_unique<ScriptedRouterDriver>(m_router);
    }
    co_return detection;
}

void MemorySignInStore::answer() {
    hung = false;
    m_waiting.resumeAll();
}

QCoro::Task<> MemorySignInStore::waitWhileHung() {
    if (hung)
        co_await m_waiting.wait();
}

SignInLookup MemorySignInStore::lookUp(const QString& routerKey, SignInAccess access) {
    loads.append(access);
    if (!readable || !signIns.contains(routerKey))
        return SignInLookup{};
    if (locked) {
        if (access == SignInAccess::quiet)
            return SignInLookup{std::nullopt, keyringStatus::locked};
        ++prompts;
        if (!promptUnlocks)
            return SignInLookup{std::nullopt, keyringStatus::promptDismissed};
        locked = false;
    }
    return SignInLookup{signIns.value(routerKey), keyringStatus::success};
}

QCoro::Task<SignInLookup> MemorySignInStore::load(QString routerKey, SignInAccess access) {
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
    if (storeStatus == keyringStatus::success)
        signIns.insert(routerKey, RouterSignIn{user, password});
    co_return storeStatus;
}

QCoro::Task<> MemorySignInStore::remove(QString routerKey) {
    co_await waitWhileHung();
    signIns.remove(routerKey);
}

}  // namespace velmora::test
