#pragma once

#include "router/routerdetection.h"
#include "router/routererror.h"
#include "router/signinstore.h"

#include "monitor/waitingtasks.h"
#include "platform/clock.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace velmora::test {

// A router that blocks by address, as a FRITZ!Box does: a bar stays on the address it was made
// for, whoever holds that address later, and the box keeps no entry for an address that no
// listed host holds: releasing it there is answered "no such entry" (714) and the bar stays.
struct ScriptedAddressBars {
    QMap<QString, QString> hosts;  // the host list: each device listed now, with its address
    QSet<QString> barred;          // the addresses kept from the internet

    // The listed host holding `address`; empty when none does.
    QString holder(const QString& address) const { return hosts.key(address); }
};

// The router a test scripts for code that talks to routers through RouterDriver: every driver
// that ScriptedRouterDetector hands out is one conversation with this router. Failures are
// thrown by the next calls of their operation, first listed first thrown.
struct ScriptedRouter {
    QString brand = QStringLiteral("Scripted");
    bool answers = true;   // false: detection finds no router
    // When set, detection finds a router of no known family whose start page is this text: it
    // hands out the real fallback driver, UnknownRouter.
    std::optional<QString> unknownStartPage;
    bool canBlock = true;  // false: the family's blocking operations are the unsupported defaults
    QList<RouterError> signInFailures;
    // When set, a sign-in with other credentials is refused as a wrong password.
    std::optional<RouterSignIn> accepts;
    // While set, every sign-in, or every block and unblock, fails with it once the listed
    // failures are used up: a router that is busy for a while.
    std::optional<RouterError> refusesSignIns;
    std::optional<RouterError> refusesChanges;
    QList<RouterError> snapshotFailures;
    QList<std::optional<RouterError>> changeFailures;  // block and unblock; none: this one succeeds
    // Thrown by block and unblock once the change is made: a router that applies a change and
    // answers it with an error, or a driver whose own check after it fails.
    QList<std::optional<RouterError>> failuresAfterChange;
    QList<std::optional<RouterError>> readBackFailures;  // blockedMACs; none: this one succeeds
    // Thrown by detection and signOut, which by their contract never fail: a faulty driver.
    QList<RouterError> detectFaults;
    QList<RouterError> signOutFaults;
    RouterSnapshot reading;
    QSet<QString> blocked;  // changed by block and unblock, returned by blockedMACs
    // False: blocks are taken but never listed, as by a router that lists only its own clients.
    bool listsBlocked = true;
    // When set, blockedMACs() returns only the blocks of these MACs and says its list can tell
    // of them alone: a router whose list holds only the devices attached now.
    std::optional<QSet<QString>> attached;
    // When set, blocks are bars on addresses (and `blocked`, `listsBlocked` and `attached` are
    // not used): the list shows the hosts listed with an address, blocked when it is barred.
    std::optional<ScriptedAddressBars> addressBars;
    int pagesSaved = 3;
    // When set, page saving empties the diagnostics folder and writes that many pages there, as
    // the real drivers do.
    bool writesPages = false;
    // When set, sign-ins and changes first wait this long on the clock: a slow router.
    Clock* clock = nullptr;
    std::chrono::milliseconds detectDelay{0};
    std::chrono::milliseconds signInDelay{0};
    std::chrono::milliseconds changeDelay{0};
    // Every call in order: "detect <host>", "signIn <user> <password>", "snapshot",
    // "blockedMACs", "block <mac> <name>", "unblock <mac>", "pages", "signOut"; where it bars
    // addresses also "addressToBlock <mac>" and "unblockAt <mac> <address>".
    QStringList calls;
};

class ScriptedRouterDriver final : public RouterDriver {
public:
    // The calls go to `calls` when given, else to the router's own list.
    explicit ScriptedRouterDriver(std::shared_ptr<ScriptedRouter> router,
                                  QStringList* calls = nullptr);

    QCoro::Task<> signIn(QString user, QString password) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<int> saveDiagnosticPages() override;
    QCoro::Task<RouterSnapshot> snapshot() override;
    QCoro::Task<QSet<QString>> blockedMACs() override;
    QCoro::Task<> block(QString mac, QString name) override;
    QCoro::Task<> unblock(QString mac) override;
    QCoro::Task<std::optional<QString>> addressToBlock(QString mac) override;
    std::optional<QString> blockedAddress() const override { return m_blockedAddress; }
    QCoro::Task<> unblockAt(QString mac, QString address) override;

private:
    QCoro::Task<> wait(std::chrono::milliseconds delay);
    // Throws the next scripted failure of a change, or the router's refusal while it lasts.
    void throwChangeFailure();
    // The address the router lists the device at; throws, as the box's driver does, when none.
    QString listedAddress(const QString& mac) const;
    // Releases the bar on `address`: refused "no such entry" where no listed host holds it.
    void release(const QString& address);

    std::shared_ptr<ScriptedRouter> m_router;
    QStringList* m_calls;
    // The device and address addressToBlock() named, and the address the last block barred.
    std::optional<std::pair<QString, QString>> m_plannedBlock;
    std::optional<QString> m_blockedAddress;
};

// Hands out a new ScriptedRouterDriver per conversation, or none when the router does not answer.
// With `calls`, the conversations of its drivers are noted there rather than in the router's
// list: a second program talking to the same router, whose calls are told apart.
class ScriptedRouterDetector final : public RouterDetector {
public:
    explicit ScriptedRouterDetector(std::shared_ptr<ScriptedRouter> router,
                                    QStringList* calls = nullptr)
        : m_router(std::move(router)), m_calls(calls) {}
    QCoro::Task<RouterDetection> detect(QString host) override;

private:
    QStringList& calls() { return m_calls ? *m_calls : m_router->calls; }

    std::shared_ptr<ScriptedRouter> m_router;
    QStringList* m_calls;
};

// Sign-ins kept in memory, with the keyring's failures scriptable: a keyring that is locked, one
// whose unlock prompt the user cancels, one that stops answering.
class MemorySignInStore final : public RouterSignInStore {
public:
    QMap<QString, RouterSignIn> signIns;
    qint32 storeStatus = keyringStatus::success;  // what store() reports; stores only on success
    bool readable = true;                           // false: load() finds nothing
    // While locked, a quiet lookup of a stored sign-in reports `locked`; one that may prompt,
    // and every store, shows a prompt, which unlocks the keyring when `promptUnlocks`, else is
    // cancelled: the store then reports `locked`, as the keyring does.
    bool locked = false;
    bool promptUnlocks = false;
    // Set: every call waits until answer() (a keyring that stopped answering).
    bool hung = false;

    int prompts = 0;            // unlock prompts shown
    QList<SignInAccess> loads;  // the access of every lookup, in order

    // Lets every waiting call go on (from the event loop) and stops hanging.
    void answer();
    int waiting() const { return m_waiting.size(); }

    QCoro::Task<SignInLookup> load(QString routerKey, SignInAccess access) override;
    QCoro::Task<qint32> store(QString user, QString password, QString routerKey) override;
    QCoro::Task<> remove(QString routerKey) override;

private:
    QCoro::Task<> waitWhileHung();
    SignInLookup lookUp(const QString& routerKey, SignInAccess access);

    WaitingTasks m_waiting;
};

}  // namespace velmora::test
