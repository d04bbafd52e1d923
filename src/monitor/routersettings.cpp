#include "monitor/networkmonitor.h"

#include "monitor/monitortexts.h"
#include "monitor/routerfailure.h"
#include "router/unknownrouter.h"

#include <QPointer>
#include <QScopeGuard>

namespace velmora {

// The two sign-in actions of the Settings window.

QCoro::Task<std::optional<RouterSignIn>> NetworkMonitor::saveRouterSignIn(QString user,
                                                                          QString password) {
    if (!m_history || !m_services.signInStore) {
        setRouterStatus(monitortexts::routerNotIdentified());
        co_return std::nullopt;
    }
    const QPointer<NetworkMonitor> self(this);
    // Not owned by the monitor: it outlives every monitor.
    RouterSignInStore& store = *m_services.signInStore;
    const QString key = m_history->networkID;
    // The user saved: whatever the keyring held before is no longer known.
    m_unlockDismissed = false;
    if (user.isEmpty() && password.isEmpty()) {
        co_await store.remove(key);
        if (!self)
            co_return std::nullopt;
        setRouterStatus(monitortexts::signInRemoved());
        refreshSignInState();
        co_return std::nullopt;
    }
    const qint32 status = co_await store.store(user, password, key);
    if (!self)
        co_return std::nullopt;
    if (status != keyringStatus::success) {
        // The keyring stays locked only when its unlock prompt was cancelled: the background
        // polls must not raise it again unasked, as after a cancelled lookup.
        if (status == keyringStatus::locked || status == keyringStatus::promptDismissed)
            m_unlockDismissed = true;
        setRouterStatus(monitortexts::signInStoreFailed(keychainMessage(status)));
        refreshSignInState();
        co_return std::nullopt;
    }
    // Only a sign-in that can be read back is worth polling with again. The store falls back on
    // an older unkeyed sign-in, which is not the one just typed.
    const RouterSignIn typed{user, password};
    const SignInLookup readBack = co_await store.load(key, SignInAccess::mayPrompt);
    if (!self)
        co_return std::nullopt;
    if (readBack.status == keyringStatus::promptDismissed)
        m_unlockDismissed = true;
    if (m_history && m_history->networkID == key) {
        setSignInState(signInStateOf(readBack), readBack.status);
    }
    if (readBack.signIn != typed) {
        setRouterStatus(monitortexts::signInNotReadBack());
        co_return std::nullopt;
    }
    m_routerPaused = false;
    // Another sign-in: what the router refused before says nothing about this one.
    m_signInRefusal.reset();
    setRouterStatus(monitortexts::signInSaved());
    co_return typed;
}

QCoro::Task<> NetworkMonitor::refreshRouter() {
    if (m_quitting)
        co_return;
    if (!m_network || !m_network->gateway) {
        setRouterStatus(monitortexts::notConnectedSentence());
        co_return;
    }
    if (isChangingNetwork()) {
        setRouterStatus(monitortexts::networkChangedBeforeRouter());
        co_return;
    }
    const std::optional<RouterTarget> target = currentRouterTarget();
    const QPointer<NetworkMonitor> self(this);
    const SignInLookup lookup = co_await lookUpSignIn(SignInRequest::user);
    if (!self)
        co_return;
    const std::optional<RouterSignIn>& signIn = lookup.signIn;
    if (!signIn) {
        setRouterStatus(lookup.status == keyringStatus::success
                            ? monitortexts::noSignInForRouter()
                            : signInMissingSentence(lookup));
        co_return;
    }
    if (m_quitting)
        co_return;

    // Released in reverse order, also when a driver throws where its contract says it never
    // does: first the router, then the busy flag that holds back the polls.
    setRouterBusy(true);
    auto notBusy = qScopeGuard([self] {
        if (self)
            self->setRouterBusy(false);
    });
    co_await acquireRouter();
    if (!self)
        co_return;
    auto release = qScopeGuard([self] {
        if (self)
            self->releaseRouter();
    });
    if (m_quitting)
        co_return;
    // The network may have changed while this waited for the router: its sign-in is not for the
    // router now at that address.
    if (currentRouterTarget() != target) {
        setRouterStatus(monitortexts::networkChangedBeforeRouter());
        co_return;
    }
    setRouterStatus(monitortexts::detectingRouter(target->gateway));
    std::unique_ptr<RouterDriver> driver =
        (co_await m_services.routerDetector->detect(target->gateway)).driver;
    if (!self)
        co_return;
    if (!driver) {
        setRouterStatus(RouterError::unsupported().description());
        co_return;
    }
    // A router of no known family can only save its start page, which this is the place for.
    prepareForTestConnection(*driver);

    const QString brand = driver->brand();
    setRouterStatus(monitortexts::signingIn(brand));
    bool signedIn = false;
    std::optional<RouterSnapshot> reading;
    std::exception_ptr failure;
    try {
        co_await driver->signIn(signIn->user, signIn->password);
        signedIn = true;
        reading = co_await driver->snapshot();
    } catch (...) {
        failure = std::current_exception();
    }

    if (reading) {
        co_await driver->signOut();
        if (!self)
            co_return;
        // A reading of the router left behind must not be applied to the next network's state.
        if (currentRouterTarget() != target) {
            setRouterStatus(monitortexts::networkChangedBeforeRouter());
            co_return;
        }
        applyRouterSnapshot(*reading);
        setRouterStatus(monitortexts::connected(brand, reading->clients.size(), reading->links.size()));
        // The scan must not wait for the lock it would poll with; its own poll is skipped while
        // routerBusy is set.
        release.dismiss();
        releaseRouter();
        co_await scan();
        co_return;
    }

    const RouterFailure why = routerFailure(failure);
    if (signedIn && why.is(RouterError::Kind::unsupported)) {
        // Signed in but not readable: keep the pages so support for the model can be added.
        if (!self)
            co_return;
        setRouterStatus(monitortexts::readingStatusPages());
        const int pages = co_await driver->saveDiagnosticPages();
        co_await driver->signOut();
        if (!self)
            co_return;
        setRouterStatus(monitortexts::connectedPagesSaved(brand, pages));
    } else {
        co_await driver->signOut();
        if (!self)
            co_return;
        if (why.is(RouterError::Kind::wrongPassword))
            m_routerPaused = true;
        noteSignInRefusal(*signIn, failure);
        setRouterStatus(why.sentence);
    }
}

void NetworkMonitor::setRouterBusy(bool busy) {
    m_routerBusy = busy;
    Q_EMIT routerBusyChanged();
}

}  // namespace velmora
