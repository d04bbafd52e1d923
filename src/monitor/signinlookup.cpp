/*
 * Looks up the router sign-in stored for the current network, remembers a sign-in the router
 * refused, and keeps expiry errors by device. Callers of lookUpSignIn share one flight:
 * runSignInLookup fills its result and resumes the waiters, while signInWaitEnded resumes them
 * without a result once the time limit passes. noteSignInRefusal records a refusal, which
 * heldExpiry then reports until the sign-in, the network or the time no longer matches. The
 * monitor can be destroyed during an await, so code that touches its members afterwards checks a
 * QPointer first.
 */
#include "monitor/networkmonitor.h"

#include "monitor/monitortexts.h"
#include "monitor/routerfailure.h"

#include <QCryptographicHash>
#include <QPointer>

namespace velmora {

SignInState signInStateOf(const SignInLookup& lookup) {
    if (lookup.signIn)
        return SignInState::stored;
    // Success without a sign-in means the store could be read and holds none, so this must be told
    // apart before the failures below.
    if (lookup.status == keyringStatus::success)
        return SignInState::missing;
    if (lookup.isLocked())
        return SignInState::locked;
    return SignInState::unreadable;
}

namespace {

// Tells a refused sign-in from a changed one without keeping the password.
QByteArray signInDigest(const RouterSignIn& signIn) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(signIn.user.toUtf8());
    // The zero byte marks where the user name ends: without it, user "ab" with password "c" would
    // give the same digest as user "a" with password "bc".
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(signIn.password.toUtf8());
    return hash.result();
}

}  // namespace

QCoro::Task<SignInLookup> NetworkMonitor::lookUpSignIn(SignInRequest request) {
    if (!m_history || !m_services.signInStore || !m_services.routerDetector)
        co_return SignInLookup{};
    // Asking by hand takes back an earlier dismissal, so background lookups may prompt again too.
    if (request == SignInRequest::user)
        m_unlockDismissed = false;
    const bool mayPrompt = request == SignInRequest::user ||
                           (request == SignInRequest::background && !m_unlockDismissed);
    std::shared_ptr<SignInFlight> flight = m_signInFlight;
    // A lookup under way answers for everyone, unless it may not prompt and this one may.
    if (!flight || flight->key != m_history->networkID || (mayPrompt && !flight->mayPrompt)) {
        flight = std::make_shared<SignInFlight>();
        flight->key = m_history->networkID;
        flight->mayPrompt = mayPrompt;
        // Set before the lookup starts: one that finishes without suspending clears this member
        // itself, and setting it afterwards would leave a finished flight in place.
        m_signInFlight = flight;
        // The views keep showing the last answer meanwhile.
        runSignInLookup(flight);
        if (!flight->result) {
            // The flight owns the context: no reference back to it, or it would never go.
            const QPointer<NetworkMonitor> self(this);
            SignInFlight* pending = flight.get();
            m_clock.callAfter(signInWaitLimit, &flight->limitContext, [self, pending] {
                if (self)
                    self->signInWaitEnded(*pending);
            });
        }
    }
    // Once a flight is overdue, only a user's request still waits for it, with no new time limit;
    // other requests get notAnswering at once.
    const bool waits = request == SignInRequest::user || !flight->overdue;
    if (!flight->result && waits)
        co_await flight->done.wait();
    // Every waiter shares the flight's answer: hand out a copy, since returning the stored value
    // itself would move it out from under the waiters after this one.
    if (flight->result) {
        const SignInLookup answer = *flight->result;
        co_return answer;
    }
    // Still no answer: a keyring that stopped answering, or an unlock prompt the user has not
    // answered yet.
    co_return SignInLookup{std::nullopt, keyringStatus::notAnswering};
}

QCoro::Task<> NetworkMonitor::runSignInLookup(std::shared_ptr<SignInFlight> flight) {
    const QPointer<NetworkMonitor> self(this);
    // Not owned by the monitor: it outlives every monitor.
    RouterSignInStore& store = *m_services.signInStore;
    const SignInAccess access = flight->mayPrompt ? SignInAccess::mayPrompt : SignInAccess::quiet;
    const SignInLookup lookup = co_await store.load(flight->key, access);
    // Done before the check on self: waiters hold the flight themselves, so they get their answer
    // even when the monitor is gone.
    flight->result = lookup;
    flight->done.resumeAll();
    if (!self)
        co_return;
    // A prompting lookup or a change of network may have put a newer flight here, which must stay.
    if (m_signInFlight == flight)
        m_signInFlight.reset();
    if (flight->mayPrompt && lookup.status == keyringStatus::promptDismissed)
        m_unlockDismissed = true;
    // An answer for a network left meanwhile still reaches its waiters but does not change the
    // state shown.
    if (m_history && m_history->networkID == flight->key)
        setSignInState(signInStateOf(lookup), lookup.status);
}

// Lets the waiters go without cancelling the lookup: a late answer still fills the flight and
// updates the state shown. A flight that has been replaced leaves that state alone.
void NetworkMonitor::signInWaitEnded(SignInFlight& flight) {
    if (flight.result)
        return;
    flight.overdue = true;
    flight.done.resumeAll();
    if (m_signInFlight.get() == &flight)
        setSignInState(SignInState::unreadable, keyringStatus::notAnswering);
}

void NetworkMonitor::setSignInState(SignInState state, qint32 problem) {
    m_signInState = state;
    m_signInProblem = problem;
    Q_EMIT signInStateChanged();
}

void NetworkMonitor::refreshSignInState() {
    if (!m_history || !m_services.signInStore || !m_services.routerDetector)
        return;
    // Not awaited: the answer arrives through setSignInState. A check never starts a lookup that
    // may prompt.
    lookUpSignIn(SignInRequest::check);
}

QCoro::Task<> NetworkMonitor::unlockKeyring() {
    co_await lookUpSignIn(SignInRequest::user);
}

QCoro::Task<std::optional<RouterSignIn>> NetworkMonitor::readStoredSignIn() {
    const QPointer<NetworkMonitor> self(this);
    const SignInLookup lookup = co_await lookUpSignIn(SignInRequest::user);
    if (self && !lookup.signIn && lookup.status != keyringStatus::success)
        setRouterStatus(signInMissingSentence(lookup));
    co_return lookup.signIn;
}

QString NetworkMonitor::signInMissingSentence(const SignInLookup& lookup) const {
    if (lookup.status == keyringStatus::success)
        return monitortexts::blockNeedsSignIn();
    if (lookup.isLocked())
        return monitortexts::keyringLocked();
    return monitortexts::keyringUnreadable(keychainMessage(lookup.status));
}

void NetworkMonitor::noteSignInRefusal(const RouterSignIn& signIn,
                                       const std::exception_ptr& failure) {
    const RouterFailure why = routerFailure(failure);
    if (!m_history ||
        !(why.is(RouterError::Kind::wrongPassword) || why.is(RouterError::Kind::lockedOut)))
        return;
    SignInRefusal refusal{m_history->networkID, signInDigest(signIn), std::nullopt, why.sentence};
    // A wrong password stays wrong until it is changed; a lock-out ends by itself.
    if (why.is(RouterError::Kind::lockedOut)) {
        // At least one second, even when the router reports 0; without a reported time the default
        // applies.
        const std::int64_t seconds =
            std::max<std::int64_t>(why.lockOutSeconds.value_or(defaultLockOut.count()), 1);
        refusal.retryAfter = m_clock.now().addSecs(seconds);
    }
    m_signInRefusal = std::move(refusal);
}

// Returns the sentence to show while the refusal still holds, or nothing when the sign-in may be
// tried. A lock-out of 60 seconds noted at 12:00:00 ends at 12:01:00 exactly; a wrong password has
// no end time, so only another sign-in or network clears it.
std::optional<QString> NetworkMonitor::heldExpiry(const RouterSignIn& signIn) {
    if (!m_signInRefusal)
        return std::nullopt;
    const SignInRefusal& refusal = *m_signInRefusal;
    const bool sameSignIn = m_history && refusal.networkID == m_history->networkID &&
                            refusal.signInDigest == signInDigest(signIn);
    if (!sameSignIn || (refusal.retryAfter && m_clock.now() >= *refusal.retryAfter)) {
        m_signInRefusal.reset();
        return std::nullopt;
    }
    if (refusal.retryAfter) {
        const QString time = refusal.retryAfter->toLocalTime().toString(QStringLiteral("HH:mm"));
        return monitortexts::liftAfterLockOut(refusal.sentence, time);
    }
    return monitortexts::liftAfterSignInChange(refusal.sentence);
}

std::optional<QString> NetworkMonitor::expiryError(const QString& mac) const {
    const auto found = m_expiryErrors.constFind(mac);
    if (found == m_expiryErrors.cend())
        return std::nullopt;
    return *found;
}

void NetworkMonitor::setExpiryError(const QString& mac, std::optional<QString> error) {
    // Setting the same text again, or clearing an error that is not there, emits no signal.
    if (error ? m_expiryErrors.value(mac) == *error : !m_expiryErrors.contains(mac))
        return;
    if (error)
        m_expiryErrors.insert(mac, *error);
    else
        m_expiryErrors.remove(mac);
    Q_EMIT expiryErrorsChanged();
}

}  // namespace velmora
