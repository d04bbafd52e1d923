#pragma once

#include "router/routererror.h"
#include "router/routersnapshot.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora {

// The contract every router family implements. The monitor and the command-line modes talk to a
// router only through it: detection hands them a RouterDriver, and everything they learn comes
// back as a RouterSnapshot, a set of blocked MACs, or a thrown RouterError.
//
// One conversation per driver. The caller
//   1. gets a fresh driver from detection (empty session state, nothing sent yet),
//   2. awaits signIn(), then any of saveDiagnosticPages(), snapshot(), blockedMACs(), block(),
//      unblock(), strictly one after the other (never two calls of one driver at once),
//   3. awaits signOut(), also when signIn() failed, and drops the driver. signOut() may run on a
//      driver that never got a session, and twice in a row: both must be harmless.
// Only one conversation with a router runs at a time (the monitor's router lock), so a driver
// needs no locks of its own. A driver is never reused for a second conversation.
//
// Failures: every operation that can fail throws RouterError (see routererror.h), with these
// meanings the caller relies on:
//   wrongPassword   the router refused the credentials; polling pauses until a new sign-in.
//   lockedOut       the router refuses sign-ins for a while.
//   unreachable     no HTTP exchange was possible (RouterHTTP raises it; drivers let it pass).
//   unexpected      anything else; its text is a whole sentence shown to the user.
//   unsupported     the family cannot do this (the default of the three blocking operations).
//   sessionExpired  the router ended the session during a change: the caller signs out, waits
//                   2 s, signs in again and repeats the change once. Report it, not unexpected,
//                   whenever a change failed because the session was gone.
// The MikroTik driver alone may also let a RouterJSONError through. Callers turn any failure into
// its sentence with routerFailureSentence().
//
// Implementing a family: derive, pass the brand to the constructor, keep the family's RouterHTTP
// in a member named m_http together with its session state, and override slots 1-4 (and 5-7
// when the family can block). Build the driver from a ready RouterHTTP
// (`FooRouter(std::unique_ptr<RouterHTTP> http)`) so tests can hand it one that talks to a fake
// router on a loopback port; detection builds the RouterHTTP for the real router. Coroutines
// take their parameters by value.
class RouterDriver {
public:
    virtual ~RouterDriver() = default;
    RouterDriver(const RouterDriver&) = delete;
    RouterDriver& operator=(const RouterDriver&) = delete;

    // Slot 0. The family's display name ("ASUS", "FRITZ!Box", ..., "Unknown router"), used in
    // status texts such as "Signing in to " + brand + " router…".
    const QString& brand() const { return m_brand; }

    // Slot 1. Establishes the session (cookie, token, header, challenge credential) inside the
    // driver. An empty user name is passed through; families with a default user substitute it.
    // Throws wrongPassword, lockedOut, unreachable or unexpected.
    virtual QCoro::Task<> signIn(QString user, QString password) = 0;

    // Slot 2. Ends the session as far as the family allows and forgets it. Never throws:
    // failures inside are swallowed.
    virtual QCoro::Task<> signOut() = 0;

    // Slot 3. Empties the diagnostics folder (resetDiagnosticsFolder()), saves the family's raw
    // pages there (saveDiagnosticPage()) and returns how many it saved, 0 when none could be
    // read. Called only after a successful sign-in. Never throws.
    virtual QCoro::Task<int> saveDiagnosticPages() = 0;

    // Slot 4. One reading: clients with canonical MACs, links, the blocked list where the family
    // reports it, and takenAt. A failure of the client list fails the whole call; the family
    // decides which secondary reads are left empty or absent instead.
    virtual QCoro::Task<RouterSnapshot> snapshot() = 0;

    // Slot 5. The canonical MACs the router blocks now (empty when filtering is off).
    // Default: throws unsupported.
    virtual QCoro::Task<QSet<QString>> blockedMACs();
    // Whether the list the last blockedMACs() read can tell about `mac`, blocked or not. Many
    // routers list only the devices attached now: one that is away is in their list neither
    // way, and the list says nothing of its block. True before any list was read, and for
    // families whose list speaks for every MAC.
    bool blockListShows(const QString& mac) const {
        return !m_blockListShows || m_blockListShows->contains(mac);
    }

    // Slot 6. Blocks `mac` (canonical); `name` is the device's display name for families that
    // label their rules. Completes only when the router accepted the change; families that can
    // read their list back do so and throw unexpected with their own sentence when the change
    // does not show. A failure that comes after the router took the change request (a
    // read-back that fails or does not show it yet, a later step of the change) is thrown
    // marked with afterChangeTaken(): the router may hold the block, and its record must stay.
    // Default: throws unsupported.
    virtual QCoro::Task<> block(QString mac, QString name);

    // Slot 7. Lifts the block of `mac` (canonical), with the same rules as block(), but for the
    // mark: a failed unblock keeps the block's record whatever it says. Default: throws
    // unsupported.
    virtual QCoro::Task<> unblock(QString mac);

    // For families whose rules name a device's address rather than its MAC. The caller keeps
    // the address the last successful block() made its rule for (none where the family blocks
    // by MAC, the default), and lifts that block with unblockAt(): the device may have left, or
    // its address gone to another device, by then. unblockAt() completes only once no rule of
    // ours blocks `address` (the family may lift the device's rule where it is now as well).
    // Default: unblock(mac).
    virtual std::optional<QString> blockedAddress() const;
    virtual QCoro::Task<> unblockAt(QString mac, QString address);
    // Before block(): the address its rule will be made for, read from the router, so that the
    // caller can record it before the router hears of the block; the next block() of `mac` uses
    // it. Throws what block() throws for a device without an address. Default: none, asking
    // nothing.
    virtual QCoro::Task<std::optional<QString>> addressToBlock(QString mac);
    // Lifts the block of `mac` when its record does not say which rule is the block's (a record
    // without an address, or one whose address another record names too): the device's current
    // address as unblock() does, and every rule of ours that none of `others`, the caller's other
    // block records, accounts for, since it may be this block's left where the device no longer
    // is. Default: unblock(mac).
    virtual QCoro::Task<> unblockRecorded(QString mac, RecordedBlocks others);

protected:
    explicit RouterDriver(QString brand) : m_brand(std::move(brand)) {}

    // For families whose blocked list holds only the devices present: blockedMACs() notes the
    // MACs its list could tell about, or none when it tells about every MAC (a router that
    // blocks nobody at all, say).
    void noteBlockListShows(std::optional<QSet<QString>> macs) { m_blockListShows = std::move(macs); }

    // Awaits a change that the driver reads back afterwards. When the change's reply was lost
    // (unreachable after the request went out: a router that applies a change and then restarts
    // its web service resets the connection), the error is handed back instead of thrown, and the
    // read-back tells whether the router made the change; the caller throws that error only when
    // the change does not show. Every other failure is thrown as it is.
    template <typename T>
    static QCoro::Task<std::optional<RouterError>> replyMayBeLost(QCoro::Task<T> change) {
        std::optional<RouterError> lost;
        try {
            co_await std::move(change);
        } catch (const RouterError& error) {
            if (error.kind() != RouterError::Kind::unreachable)
                throw;
            lost = error;
        }
        co_return lost;
    }

private:
    const QString m_brand;
    std::optional<QSet<QString>> m_blockListShows;
};

}  // namespace velmora
